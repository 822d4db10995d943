/*
 * Builds ffmpeg command lines and runs them in the shell, which must find ffmpeg on its path.
 * Shell serves the commands of which only the exit status matters; Output collects the raw data
 * that the decoders and the pattern write to standard output. Both FfmpegAvi and Output throw when
 * the command fails, so a caller never gets a result from a failed run.
 */
#include "ffmpeg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/wait.h>

namespace avitest {

bool HaveFfmpeg() { return Shell("ffmpeg -version >/dev/null 2>&1") == 0; }

int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FfmpegAvi(const std::string& path, int width, int height, int pictures, bool audio, const std::string& extra)
{
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                      std::to_string(height) + ":rate=25";
    // The sine source has no end of its own, so -shortest stops the audio with the pictures.
    if (audio) cmd += " -f lavfi -i sine=frequency=440:sample_rate=48000 -c:a pcm_s16le -shortest";
    cmd += " -frames:v " + std::to_string(pictures) + " -pix_fmt yuv420p -c:v rawvideo -vtag I420 " + extra + " '" + path + "'";
    if (Shell(cmd) != 0) throw std::runtime_error("ffmpeg failed: " + cmd);
    return path;
}

namespace {

// What the command writes to its standard output; it must succeed.
Bytes Output(const std::string& cmd)
{
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + cmd);
    Bytes out;
    unsigned char buffer[1 << 16];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
    // This is the raw wait status: a nonzero exit, a signal and a failing pclose all throw.
    if (pclose(pipe) != 0) throw std::runtime_error("ffmpeg failed: " + cmd);
    return out;
}

}  // namespace

Bytes FfmpegDecode(const std::string& path, const std::string& pixelFormat)
{
    return Output("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt " + pixelFormat + " -");
}

std::vector<double> FfmpegDecodeAudio(const std::string& path)
{
    const Bytes raw = Output("ffmpeg -v error -i '" + path + "' -map 0:a:0 -f f64le -c:a pcm_f64le -");
    // The division drops a trailing partial sample; the bytes are then copied unchanged, which
    // needs a host that stores doubles as f64le does.
    std::vector<double> samples(raw.size() / sizeof(double));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(double));
    return samples;
}

Bytes FfmpegPattern(int width, int height, int pictures, const std::string& pixelFormat)
{
    // The pattern comes in even sides only; the scale gives odd ones.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return Output("ffmpeg -v error -f lavfi -i testsrc2=size=" + size + ":rate=25 -vf scale=" + size + " -frames:v " +
                  std::to_string(pictures) + " -strict -1 -f rawvideo -pix_fmt " + pixelFormat + " -");
}

}  // namespace avitest
