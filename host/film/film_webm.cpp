// The film writer on FFmpeg's libraries: VP9 through libvpx, in a WebM
// container; the frames' RGB turned into the encoder's YUV 4:2:0 by
// libswscale.
#include "host/film/film.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace film {

struct FilmWriter {
    std::string      path;
    std::string      temporary;  // where the film is written until it is whole ("" : at `path`)
    bool             failed = false;  // a frame could not be written: the film is not kept
    int              width  = 0;
    int              height = 0;
    AVFormatContext* format = nullptr;
    AVCodecContext*  codec  = nullptr;
    AVStream*        stream = nullptr;
    AVFrame*         frame  = nullptr;
    AVPacket*        packet = nullptr;
    SwsContext*      scale  = nullptr;
    PixelOrder       scale_order = PixelOrder::Rgba;
    bool             header_written = false;
    int64_t          frames = 0;
};

namespace {

std::string av_message(const std::string& path, const char* what, int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return path + ": " + what + ": " + text;
}

// A new, empty file beside `path` for the film to be written to, in
// `temporary`, so that an earlier film of that name stays as it was until
// the new one is whole and replaces it.  A name that holds something other
// than a plain file (a device, a FIFO) is written where it stands
// (`temporary` empty).  "" or the reason.
std::string make_temporary(const std::string& path, std::string& temporary)
{
    temporary.clear();
    struct stat st{};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "";
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string chosen = folder + "/." + name + ".XXXXXX";
    std::vector<char> pattern(chosen.begin(), chosen.end());
    pattern.push_back('\0');
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return path + ": cannot write: " + std::strerror(errno);
    // The permissions a new file of that name would get.
    const mode_t mask = umask(0);
    umask(mask);
    const bool made = fchmod(fd, 0666 & ~mask) == 0;
    const int fchmod_errno = errno;
    close(fd);
    if (!made) {
        unlink(pattern.data());
        return path + ": cannot write: " + std::strerror(fchmod_errno);
    }
    temporary.assign(pattern.data());
    return "";
}

// Puts the whole film written at `w.temporary` in place of `w.path`: on
// the disk first, then renamed over it.  "" or the reason.
std::string put_in_place(FilmWriter& w)
{
    if (w.temporary.empty()) return "";
    const int fd = open(w.temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        const std::string bad = w.path + ": cannot write: " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return bad;
    }
    close(fd);
    if (rename(w.temporary.c_str(), w.path.c_str()) != 0) return w.path + ": cannot write: " + std::strerror(errno);
    w.temporary.clear();
    return "";
}

void free_writer(FilmWriter* w)
{
    if (w == nullptr) return;
    sws_freeContext(w->scale);
    av_packet_free(&w->packet);
    av_frame_free(&w->frame);
    avcodec_free_context(&w->codec);
    if (w->format != nullptr) {
        if (w->format->pb != nullptr) avio_closep(&w->format->pb);
        avformat_free_context(w->format);
    }
    if (!w->temporary.empty()) unlink(w->temporary.c_str());  // a film not finished
    delete w;
}

// Sends FRAME (null: the end) to the encoder and writes every packet it
// gives back.
std::string encode(FilmWriter& w, AVFrame* frame)
{
    int err = avcodec_send_frame(w.codec, frame);
    if (err < 0) return av_message(w.path, "cannot encode", err);
    for (;;) {
        err = avcodec_receive_packet(w.codec, w.packet);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return "";
        if (err < 0) return av_message(w.path, "cannot encode", err);
        av_packet_rescale_ts(w.packet, w.codec->time_base, w.stream->time_base);
        w.packet->stream_index = w.stream->index;
        err = av_interleaved_write_frame(w.format, w.packet);
        if (err < 0) return av_message(w.path, "cannot write", err);
    }
}

}  // namespace

std::string open_film(FilmWriter*& writer, const std::string& path, int width, int height, int fps)
{
    writer = nullptr;
    if (width < 2 || height < 2 || width > 16384 || height > 16384)
        return path + ": a film of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels cannot be made (2 to 16384 each way)";
    if (fps < 1 || fps > 120) return path + ": " + std::to_string(fps) + " frames a second: 1 to 120";
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* vp9 = avcodec_find_encoder_by_name("libvpx-vp9");
    if (vp9 == nullptr) return path + ": this FFmpeg has no VP9 encoder (libvpx-vp9)";

    auto* w = new FilmWriter;
    w->path = path;
    w->width = width;
    w->height = height;
    int err = avformat_alloc_output_context2(&w->format, nullptr, "webm", path.c_str());
    if (err < 0 || w->format == nullptr) {
        free_writer(w);
        return av_message(path, "cannot make a WebM file", err);
    }
    w->stream = avformat_new_stream(w->format, nullptr);
    w->codec = avcodec_alloc_context3(vp9);
    w->frame = av_frame_alloc();
    w->packet = av_packet_alloc();
    if (w->stream == nullptr || w->codec == nullptr || w->frame == nullptr || w->packet == nullptr) {
        free_writer(w);
        return path + ": out of memory";
    }
    w->codec->width = width;
    w->codec->height = height;
    w->codec->pix_fmt = AV_PIX_FMT_YUV420P;
    w->codec->time_base = AVRational{1, fps};
    w->codec->framerate = AVRational{fps, 1};
    w->codec->gop_size = fps * 2;    // a key frame every two seconds: players can seek
    w->codec->bit_rate = 0;          // constant quality (crf) alone
    w->codec->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    if (w->format->oformat->flags & AVFMT_GLOBALHEADER) w->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Quality of a panel's sharp lines and flat faces at a modest size; the
    // realtime settings keep a minute of film to seconds of encoding.
    av_opt_set(w->codec->priv_data, "crf", "30", 0);
    av_opt_set(w->codec->priv_data, "deadline", "realtime", 0);
    av_opt_set(w->codec->priv_data, "cpu-used", "8", 0);
    av_opt_set(w->codec->priv_data, "row-mt", "1", 0);
    err = avcodec_open2(w->codec, vp9, nullptr);
    if (err < 0) {
        free_writer(w);
        return av_message(path, "cannot start the VP9 encoder", err);
    }
    avcodec_parameters_from_context(w->stream->codecpar, w->codec);
    w->stream->time_base = w->codec->time_base;

    w->frame->format = AV_PIX_FMT_YUV420P;
    w->frame->width = width;
    w->frame->height = height;
    err = av_frame_get_buffer(w->frame, 0);
    if (err < 0) {
        free_writer(w);
        return av_message(path, "out of memory", err);
    }
    if (std::string bad = make_temporary(path, w->temporary); !bad.empty()) {
        free_writer(w);
        return bad;
    }
    // Named as a file: the name is the user's, and the library would read
    // a "scheme:" at its head as a network or other protocol to write to.
    const std::string target = "file:" + (w->temporary.empty() ? path : w->temporary);
    err = avio_open(&w->format->pb, target.c_str(), AVIO_FLAG_WRITE);
    if (err < 0) {
        free_writer(w);
        return av_message(path, "cannot write", err);
    }
    err = avformat_write_header(w->format, nullptr);
    if (err < 0) {
        free_writer(w);
        return av_message(path, "cannot write", err);
    }
    w->header_written = true;
    writer = w;
    return "";
}

namespace {

std::string add_picture(FilmWriter& w, const uint8_t* pixels, int stride, PixelOrder order)
{
    if (w.scale == nullptr || w.scale_order != order) {
        sws_freeContext(w.scale);
        w.scale = sws_getContext(w.width, w.height, order == PixelOrder::Rgba ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA,
                                 w.width, w.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        w.scale_order = order;
        if (w.scale == nullptr) return w.path + ": cannot convert the frame's pixels";
    }
    const int err = av_frame_make_writable(w.frame);
    if (err < 0) return av_message(w.path, "out of memory", err);
    const uint8_t* planes[1] = {pixels};
    const int strides[1] = {stride};
    sws_scale(w.scale, planes, strides, 0, w.height, w.frame->data, w.frame->linesize);
    w.frame->pts = w.frames;
    if (std::string bad = encode(w, w.frame); !bad.empty()) return bad;
    ++w.frames;
    return "";
}

}  // namespace

std::string add_frame(FilmWriter& w, const uint8_t* pixels, int stride, PixelOrder order)
{
    std::string bad = add_picture(w, pixels, stride, order);
    if (!bad.empty()) w.failed = true;
    return bad;
}

int64_t frames_written(const FilmWriter& writer) { return writer.frames; }

std::string close_film(FilmWriter* w)
{
    if (w == nullptr) return "";
    std::string bad = encode(*w, nullptr);
    if (w->header_written) {
        const int err = av_write_trailer(w->format);
        if (bad.empty() && err < 0) bad = av_message(w->path, "cannot write", err);
    }
    if (w->format->pb != nullptr) {
        const int err = avio_closep(&w->format->pb);
        if (bad.empty() && err < 0) bad = av_message(w->path, "cannot write", err);
    }
    if (bad.empty() && !w->failed) bad = put_in_place(*w);
    free_writer(w);
    return bad;
}

}  // namespace film
