# bash completion for vantrel-cli                          -*- shell-script -*-
# The verb first; then the options of the verb, the .avi files for burn,
# which takes only IYUV AVI files, and any file for the others.

_vantrel_cli()
{
    local cur prev words cword
    _init_completion || return

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W 'info burn read compare play help --help --version' -- "$cur"))
        return
    fi
    case $prev in
        --first | --last | --position | --min-psnr | --min-ssim | --stream | --expect-count | --freeze-ms | --rate | --duration | --loop) return ;; # a number
        --codec) return ;;
        --html)
            _filedir html
            return
            ;;
        --schedule)
            _filedir json
            return
            ;;
        -o | --output)
            _filedir avi
            return
            ;;
    esac

    local options='' files=any
    case ${words[1]} in
        info) options='--stream --help' ;;
        burn)
            options='-o --output --first --last --position --help'
            files=avi
            ;;
        read) options='--csv --json -q --quiet --search --html --expect-last --expect-count --stream --freeze-ms --schedule --rate --duration --help' ;;
        play) options='--codec --rate --loop --schedule --help' ;;
        compare) options='--csv --json -q --quiet --html --min-psnr --min-ssim --partial --stream --help' ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ $files == avi ]]; then
        _filedir avi
    else
        _filedir
    fi
} &&
    complete -F _vantrel_cli vantrel-cli
