# bash completion for vantrel-cli                          -*- shell-script -*-
# The verb first; then the options of the verb and any file; burn's copy is
# an .avi, .y4m, .yuv or .mkv file.

_vantrel_cli()
{
    local cur prev words cword
    _init_completion || return

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W 'info burn read compare play help --help --version' -- "$cur"))
        return
    fi
    case $prev in
        --first | --last | --position | --min-psnr | --min-ssim | --stream | --expect-count | --size | --rate | --freeze-ms | --duration | --loop | --codec | --format | --max-av-offset) return ;; # a number
        --pix-fmt)
            COMPREPLY=($(compgen -W 'yuv420p yuv422p yuv444p gray yuv420p10le yuv422p10le yuv444p10le gray10le
                yuv420p12le yuv422p12le yuv444p12le gray12le yuv420p16le yuv422p16le yuv444p16le gray16le' -- "$cur"))
            return
            ;;
        --html)
            _filedir html
            return
            ;;
        --schedule)
            _filedir json
            return
            ;;
        -o | --output)
            _filedir 'avi|y4m|yuv|mkv'
            return
            ;;
    esac

    local options=''
    case ${words[1]} in
        info) options='--stream --size --pix-fmt --rate --help' ;;
        burn) options='-o --output --first --last --position --audio-mark --size --pix-fmt --rate --help' ;;
        read) options='--csv --json -q --quiet --search --html --expect-last --expect-count --stream --freeze-ms --schedule --duration --max-av-offset --size --pix-fmt --rate --format --help' ;;
        play) options='--codec --rate --loop --schedule --help' ;;
        compare) options='--csv --json -q --quiet --html --min-psnr --min-ssim --partial --stream --max-av-offset --help' ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        _filedir
    fi
} &&
    complete -F _vantrel_cli vantrel-cli
