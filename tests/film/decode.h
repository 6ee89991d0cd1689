// decode.h - a film decoded back with FFmpeg's decoder, for the tests: its
// codec, container, size, rate and frames, and a few pixels of each frame.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace filmtest {

struct Decoded {
    std::string codec;
    std::string container;
    int width = 0, height = 0;
    int frames = 0;
    double fps = 0;
    std::vector<std::array<uint8_t, 3>> centre;   // RGB at the centre of each frame
    std::vector<std::array<uint8_t, 3>> corner;   // RGB near the top-left corner
    std::vector<uint8_t> first, last;              // RGB of the first and the last frame, row by row
};

// Decodes every frame of a film (or a picture FFmpeg reads, such as a PNG:
// a film of one frame).
inline Decoded decode(const std::string& path)
{
    Decoded d;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return d;
    avformat_find_stream_info(format, nullptr);
    d.container = format->iformat->name;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&format);
        return d;
    }
    AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, stream->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    d.codec = codec->name;
    d.width = ctx->width;
    d.height = ctx->height;
    d.fps = av_q2d(stream->avg_frame_rate.num != 0 ? stream->avg_frame_rate : stream->r_frame_rate);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* rgb = nullptr;
    std::vector<uint8_t> pixels;
    auto take = [&]() {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            ++d.frames;
            rgb = sws_getCachedContext(rgb, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                       frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr,
                                       nullptr);
            pixels.assign(static_cast<size_t>(frame->width) * frame->height * 3, 0);
            uint8_t* planes[1] = {pixels.data()};
            int strides[1] = {frame->width * 3};
            sws_scale(rgb, frame->data, frame->linesize, 0, frame->height, planes, strides);
            auto at = [&](int x, int y) {
                const size_t i = (static_cast<size_t>(y) * frame->width + x) * 3;
                return std::array<uint8_t, 3>{pixels[i], pixels[i + 1], pixels[i + 2]};
            };
            d.centre.push_back(at(frame->width / 2, frame->height / 2));
            d.corner.push_back(at(4, 4));
            if (d.frames == 1) d.first = pixels;
            d.last = pixels;
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(ctx, packet);
            take();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(ctx, nullptr);
    take();
    sws_freeContext(rgb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&format);
    return d;
}

}  // namespace filmtest
