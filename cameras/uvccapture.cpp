/*
 * Reads frames from a V4L2 camera or any other FFmpeg input, decodes them, passes them through a
 * filter graph that ends in GRAY8, and writes the result scaled and centred into a caller's byte
 * buffer. readGrey drives the path: readPacket (with a time-out and an optional rewind at end of
 * file), readPicture (decoding, newest frame kept), filterPicture (graph built for the size and
 * format that really arrive) and avframe_to_cvmat. readLock_ serializes reading against open and
 * close, and graphLock_ guards the graph and its geometry. abort_ and deadlineUs_ are polled by
 * FFmpeg's interrupt callback, so a blocked call can be ended. installUvcCapture registers a
 * factory that makes one UvcCapture per call.
 */
#include "uvccapture.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QMutexLocker>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <mutex>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

namespace {

// Bounds opening and stream probing together: the deadline is armed before avformat_open_input and
// cleared once the codec is ready.
constexpr int kOpenTimeoutMs = 5000;
// Pause between retries when a non-blocking device has no frame yet.
constexpr int kEagainPauseUs = 2000;

void registerDevices()
{
    // call_once runs the registration once, even when captures are built on several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        avdevice_register_all();
        av_log_set_level(AV_LOG_ERROR);   // keep the per-frame notices out of the log
    });
}

bool isDeviceFormat(const QString& format)
{
    // Both names of the V4L2 demuxer are treated as a device.
    return format == QLatin1String("video4linux2") || format == QLatin1String("v4l2");
}

}   // namespace

void avframe_to_cvmat(const AVFrame* frame, cv::Mat& out, cv::Mat& scratch, SwsContext** scaler)
{
    // The output is blacked first, so an early return or a smaller picture leaves black around it.
    out.setTo(cv::Scalar::all(0));
    const int imageW = out.cols;
    const int imageH = out.rows;
    if (!frame || frame->width <= 0 || frame->height <= 0 || frame->format < 0
        || imageW <= 0 || imageH <= 0)
        return;
    const bool colour = out.type() == CV_8UC3;
    const int w = frame->width;
    const int h = frame->height;
    int tw = w, th = h;
    // A larger frame is shrunk to fit: 1280 x 720 into 640 x 480 gives s 0.5, a 640 x 360 picture
    // placed 60 rows down. A smaller frame keeps its size and is centred.
    if (w > imageW || h > imageH) {
        // Too large for the processed image: scale down to fit, keeping the aspect.
        const double s = std::min(double(imageW) / w, double(imageH) / h);
        tw = std::clamp(int(w * s), 1, imageW);
        th = std::clamp(int(h * s), 1, imageH);
    }
    // Area averaging when shrinking; the fast bilinear filter when only the pixel format changes.
    const int flags = (tw == w && th == h) ? SWS_FAST_BILINEAR : SWS_AREA;
    // sws_getCachedContext reuses *scaler when the parameters match, and otherwise frees it and
    // makes a new one.
    SwsContext* ctx = sws_getCachedContext(scaler ? *scaler : nullptr, w, h,
                                           static_cast<AVPixelFormat>(frame->format), tw, th,
                                           colour ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_GRAY8, flags,
                                           nullptr, nullptr, nullptr);
    if (scaler)
        *scaler = ctx;
    if (!ctx)
        return;
    // The scaler may write a few pixels past the width of a row, so it writes
    // into rows padded to 64 pixels, never straight into the black frame.
    scratch.create(th, (tw + 63) / 64 * 64, out.type());
    uint8_t* dst[4] = {scratch.data, nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(scratch.step), 0, 0, 0};
    sws_scale(ctx, frame->data, frame->linesize, 0, h, dst, dstStride);
    // Without a cache pointer, the context exists only for this call.
    if (!scaler)
        sws_freeContext(ctx);
    // Only the tw x th part of the scratch rows is copied, into the centre of out.
    scratch(cv::Rect(0, 0, tw, th)).copyTo(out(cv::Rect((imageW - tw) / 2, (imageH - th) / 2, tw, th)));
}

cv::Mat avframe_to_cvmat(const AVFrame* frame, int imageW, int imageH, bool colour,
                         SwsContext** scaler)
{
    // Negative sizes become 0, and the conversion then returns at once on the empty Mat.
    cv::Mat out(std::max(imageH, 0), std::max(imageW, 0), colour ? CV_8UC3 : CV_8UC1);
    cv::Mat scratch;
    avframe_to_cvmat(frame, out, scratch, scaler);
    return out;
}

UvcNodeKind uvcNodeKind(const QString& node)
{
    const QByteArray path = QFile::encodeName(node);
    struct stat st {};
    // Only character devices are probed; anything else is Unknown.
    if (::stat(path.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return UvcNodeKind::Unknown;
    // Opened non-blocking so the probe does not wait on the device; it is closed before returning.
    const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return UvcNodeKind::Unknown;
    v4l2_capability cap{};
    UvcNodeKind kind = UvcNodeKind::Unknown;
    if (::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
        // device_caps describes this node alone when DEVICE_CAPS is set; capabilities covers the
        // whole device.
        const quint32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps
                                                                       : cap.capabilities;
        // A node without a capture flag, such as a camera's metadata node, is NoCapture; a failed
        // query leaves Unknown.
        kind = (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE))
            ? UvcNodeKind::Capture
            : UvcNodeKind::NoCapture;
    }
    ::close(fd);
    return kind;
}

void installUvcCapture(const UvcInput& input)
{
    // input is captured by value, so each capture the factory makes gets its own copy.
    setUvcSourceFactory([input] { return std::make_unique<UvcCapture>(input); });
}

UvcCapture::UvcCapture(UvcInput input) : input_(std::move(input))
{
    registerDevices();
}

UvcCapture::~UvcCapture()
{
    close();
}

int UvcCapture::interruptCallback(void* opaque)
{
    auto* self = static_cast<UvcCapture*>(opaque);
    // A non-zero return makes FFmpeg end the blocking call with AVERROR_EXIT.
    if (self->abort_.load())
        return 1;
    const std::int64_t d = self->deadlineUs_.load();
    // A deadline of 0 means none.
    return (d != 0 && av_gettime_relative() > d) ? 1 : 0;
}

void UvcCapture::armDeadline(int ms)
{
    // ms of 0 or less disarms the deadline.
    deadlineUs_ = ms > 0 ? av_gettime_relative() + std::int64_t(ms) * 1000 : 0;
}

// 0 until a codec is open.
int UvcCapture::width() const { return avCodec ? avCodec->width : 0; }
int UvcCapture::height() const { return avCodec ? avCodec->height : 0; }

bool UvcCapture::hasGraph() const
{
    QMutexLocker lock(&graphLock_);
    return avGraph != nullptr;
}

void UvcCapture::close()
{
    abort_ = true;                   // a waiting read returns now...
    QMutexLocker read(&readLock_);   // ...and is over before anything is freed
    release();
}

void UvcCapture::interrupt()
{
    abort_ = true;
}

void UvcCapture::resume()
{
    abort_ = false;
}

// Every shown caller holds readLock_, so no read runs while these are freed; the graph part also
// takes graphLock_.
void UvcCapture::release()
{
    {
        QMutexLocker lock(&graphLock_);
        freeGraph();
        graphW_ = graphH_ = 0;
        graphFormat_ = -1;
        graphFailed_ = false;
    }
    av_packet_free(&avPacket);
    av_frame_free(&avFrame);
    av_frame_free(&filtered_);
    av_frame_free(&scratch_);
    avcodec_free_context(&avCodec);
    avDecoder = nullptr;
    // avformat_close_input also frees the context and sets the pointer to null.
    if (avFormat)
        avformat_close_input(&avFormat);
    av_dict_free(&avOptions);
    avStream = -1;
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    deadlineUs_ = 0;
}

bool UvcCapture::open(const QString& url)
{
    // abort_ ends a read in progress so the lock can be taken, and it is cleared after release so
    // the new input's reads are not ended at once.
    abort_ = true;
    QMutexLocker read(&readLock_);
    release();
    abort_ = false;
    const QByteArray fmtName = input_.format.toUtf8();
    // An empty format name lets FFmpeg probe the input.
    const AVInputFormat* fmt = fmtName.isEmpty() ? nullptr : av_find_input_format(fmtName.constData());
    if (!fmtName.isEmpty() && !fmt) {
        qWarning().noquote() << "UVC: input format not available:" << input_.format;
        return false;
    }
    avFormat = avformat_alloc_context();
    if (!avFormat)
        return false;
    // The callback is set before opening, so the open itself can be ended by the deadline or by
    // abort_.
    avFormat->interrupt_callback.callback = &UvcCapture::interruptCallback;
    avFormat->interrupt_callback.opaque = this;
    device_ = isDeviceFormat(input_.format);
    if (device_ && uvcNodeKind(url) == UvcNodeKind::NoCapture) {
        // The metadata node of a camera: leave it, its capture node is the slot's.
        release();
        return false;
    }
    if (device_)
        avFormat->flags |= AVFMT_FLAG_NONBLOCK;   // reads return, so a stop is seen at once
    for (auto it = input_.options.cbegin(); it != input_.options.cend(); ++it)
        av_dict_set(&avOptions, it.key().toUtf8().constData(), it.value().toUtf8().constData(), 0);

    // avformat_open_input consumes the dictionary it is given, so it gets a copy and avOptions
    // stays intact.
    AVDictionary* opts = nullptr;
    av_dict_copy(&opts, avOptions, 0);
    armDeadline(kOpenTimeoutMs);
    const int r = avformat_open_input(&avFormat, url.toUtf8().constData(), fmt, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        avFormat = nullptr;   // freed by avformat_open_input
        release();
        return false;
    }
    if (avformat_find_stream_info(avFormat, nullptr) < 0) {
        release();
        return false;
    }
    // When several video streams exist, the last one is used.
    for (unsigned i = 0; i < avFormat->nb_streams; ++i)
        if (avFormat->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            avStream = int(i);
    if (avStream < 0) {
        release();
        return false;
    }
    const AVStream* st = avFormat->streams[avStream];
    avDecoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (!avDecoder || !(avCodec = avcodec_alloc_context3(avDecoder))
        || avcodec_parameters_to_context(avCodec, st->codecpar) < 0) {
        release();
        return false;
    }
    // Gives the decoder the stream's time base for its packet timestamps.
    avCodec->pkt_timebase = st->time_base;
    if (avcodec_open2(avCodec, avDecoder, nullptr) < 0) {
        release();
        return false;
    }
    avFrame = av_frame_alloc();
    avPacket = av_packet_alloc();
    filtered_ = av_frame_alloc();
    scratch_ = av_frame_alloc();
    if (!avFrame || !avPacket || !filtered_ || !scratch_) {
        release();
        return false;
    }
    // Opening is done; reads arm their own time-out.
    armDeadline(0);
    QMutexLocker lock(&graphLock_);
    // The graph starts from the codec's announced geometry; filterPicture rebuilds it when real
    // frames differ.
    graphW_ = avCodec->width;
    graphH_ = avCodec->height;
    graphFormat_ = avCodec->pix_fmt;
    graphFailed_ = false;
    return true;
}

int UvcCapture::readPacket()
{
    // readTimeoutMs of 0 or less means the read waits without a deadline.
    armDeadline(input_.readTimeoutMs);
    // One rewind per call, so an input that yields nothing after rewinding cannot loop.
    bool rewound = false;
    for (;;) {
        if (abort_.load()) {
            armDeadline(0);
            return AVERROR_EXIT;
        }
        const int r = av_read_frame(avFormat, avPacket);
        if (r == AVERROR(EAGAIN)) {
            // A device in non-blocking mode with no frame yet: wait a little,
            // until the read time-out.
            if (interruptCallback(this)) {
                armDeadline(0);
                return abort_.load() ? AVERROR_EXIT : AVERROR(ETIMEDOUT);
            }
            av_usleep(kEagainPauseUs);
            continue;
        }
        // A rewind needs an I/O context (a file, not a device): seek to byte 0, then flush demuxer
        // and decoder so no stale data is mixed in.
        if (r == AVERROR_EOF && input_.rewindAtEof && !rewound && avFormat->pb
            && avio_seek(avFormat->pb, 0, SEEK_SET) >= 0) {
            rewound = true;
            avformat_flush(avFormat);
            avcodec_flush_buffers(avCodec);
            continue;
        }
        // The deadline is cleared before every remaining return.
        armDeadline(0);
        if (r == AVERROR_EXIT) {
            // Our read time-out or an interrupt ended a waiting protocol
            // read.  Clear the input's error so that reading resumes once
            // data comes again (after a time-out, or the next start).
            if (avFormat->pb) {
                avFormat->pb->error = 0;
                avFormat->pb->eof_reached = 0;
            }
            return abort_.load() ? AVERROR_EXIT : AVERROR(ETIMEDOUT);
        }
        return r;
    }
}

int UvcCapture::readPicture()
{
    int r = readPacket();
    if (r < 0)
        return r;
    // A packet of another stream is dropped and gives 0, no picture.
    if (avPacket->stream_index != avStream) {
        av_packet_unref(avPacket);
        return 0;
    }
    r = avcodec_send_packet(avCodec, avPacket);
    av_packet_unref(avPacket);
    // EAGAIN from the decoder is not treated as an error; the drain below still runs.
    if (r < 0 && r != AVERROR(EAGAIN))
        return r;   // a garbled packet: this frame is lost, the next one decodes
    int got = 0;
    // Drain the decoder; the newest picture wins.
    while (avcodec_receive_frame(avCodec, scratch_) >= 0) {
        av_frame_unref(avFrame);
        av_frame_move_ref(avFrame, scratch_);
        got = 1;
    }
    // 1 when at least one frame came out, 0 otherwise.
    return got;
}

void UvcCapture::freeGraph()
{
    // Freeing the graph frees its filter contexts too, so the source and sink pointers are cleared
    // with it.
    avfilter_graph_free(&avGraph);
    avSource = nullptr;
    avSink = nullptr;
}

int UvcCapture::init_filters(const char* description)
{
    freeGraph();
    const AVFilter* buffersrc = avfilter_get_by_name("buffer");
    const AVFilter* buffersink = avfilter_get_by_name("buffersink");
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    avGraph = avfilter_graph_alloc();
    // The graph runs on the grab thread that reads the camera: a pool of
    // slice threads per slot gains nothing with a camera per thread.
    if (avGraph)
        avGraph->nb_threads = 1;
    int ret = 0;
    if (!outputs || !inputs || !avGraph || !buffersrc || !buffersink) {
        ret = AVERROR(ENOMEM);
    } else {
        // 1/30 is used when the stream has no usable time base.
        AVRational tb{1, 30};
        if (avFormat && avStream >= 0 && avFormat->streams[avStream]->time_base.den > 0)
            tb = avFormat->streams[avStream]->time_base;
        AVRational sar{0, 1};
        if (avCodec && avCodec->sample_aspect_ratio.den > 0)
            sar = avCodec->sample_aspect_ratio;
        char args[512];
        // The source is described from the graph geometry, which follows the frames actually
        // received.
        std::snprintf(args, sizeof args,
                      "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                      graphW_, graphH_, graphFormat_, tb.num, tb.den, sar.num, sar.den);
        ret = avfilter_graph_create_filter(&avSource, buffersrc, "in", args, nullptr, avGraph);
        if (ret < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Cannot create buffer source\n");
        } else if ((ret = avfilter_graph_create_filter(&avSink, buffersink, "out", nullptr,
                                                       nullptr, avGraph))
                   < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Cannot create buffer sink\n");
        } else {
            // The sink accepts only GRAY8, so every filtered frame is grey, matching the
            // one-channel Mat of readGrey.
            const AVPixelFormat formats[] = {AV_PIX_FMT_GRAY8, AV_PIX_FMT_NONE};
            ret = av_opt_set_int_list(avSink, "pix_fmts", formats, AV_PIX_FMT_NONE,
                                      AV_OPT_SEARCH_CHILDREN);
            if (ret < 0)
                av_log(nullptr, AV_LOG_ERROR, "Cannot set output pixel format\n");
        }
        if (ret >= 0) {
            // "in" and "out" are the labels the description's open ends are joined to: the buffer
            // source and the buffer sink.
            outputs->name = av_strdup("in");
            outputs->filter_ctx = avSource;
            outputs->pad_idx = 0;
            outputs->next = nullptr;
            inputs->name = av_strdup("out");
            inputs->filter_ctx = avSink;
            inputs->pad_idx = 0;
            inputs->next = nullptr;
            ret = avfilter_graph_parse_ptr(avGraph, description, &inputs, &outputs, nullptr);
            if (ret >= 0)
                ret = avfilter_graph_config(avGraph, nullptr);
        }
    }
    // The inout lists are freed whether parsing succeeded or not.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (ret < 0)
        freeGraph();
    // A failed build leaves the slot without pictures until the next setting.
    graphFailed_ = ret < 0;
    return ret;
}

int UvcCapture::setFilters(const std::string& description)
{
    QMutexLocker lock(&graphLock_);
    // The description is kept so that the lazy build in filterPicture uses it.
    description_ = description;
    graphFailed_ = false;
    // Without an open input or a known geometry, the graph is dropped and built with the first
    // picture.
    if (!isOpen() || graphFormat_ < 0 || graphW_ <= 0 || graphH_ <= 0) {
        // Built with the first picture, when its format is known.
        freeGraph();
        return 0;
    }
    return init_filters(description_.c_str());
}

int UvcCapture::filterPicture()
{
    QMutexLocker lock(&graphLock_);
    const bool changed = avFrame->width != graphW_ || avFrame->height != graphH_
        || avFrame->format != graphFormat_;
    // graphFailed_ stops a failing graph from being rebuilt on every frame; a new setting or a
    // change of geometry tries again.
    if (changed || (!avGraph && !graphFailed_)) {
        // The first picture, or a camera that delivers another format than
        // it announced: build the graph for what really arrives.
        graphW_ = avFrame->width;
        graphH_ = avFrame->height;
        graphFormat_ = avFrame->format;
        // An empty description becomes "null", a pass-through graph that only converts to grey.
        init_filters(description_.empty() ? "null" : description_.c_str());
    }
    if (!avGraph)
        return AVERROR(EINVAL);
    // KEEP_REF leaves avFrame holding its data after the frame is handed to the graph.
    const int r = av_buffersrc_add_frame_flags(avSource, avFrame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (r < 0)
        return r;
    // EAGAIN here means the graph wants more input; readGrey turns that into 0.
    return av_buffersink_get_frame(avSink, filtered_);
}

int UvcCapture::readGrey(uint8_t* dst, int width, int height)
{
    QMutexLocker read(&readLock_);
    // The lock is held for the whole read, so close and open wait until it is over.
    if (!isOpen() || !dst || width <= 0 || height <= 0)
        return AVERROR(EINVAL);
    if (abort_.load())
        return AVERROR_EXIT;
    // Read and decode: this may wait for the camera; no lock of the GUI's is held.
    int r = readPicture();
    if (r <= 0)
        return r;
    r = filterPicture();
    if (r == AVERROR(EAGAIN))
        return 0;
    if (r < 0)
        return r;
    // dst must hold width x height bytes with packed rows.
    cv::Mat img(height, width, CV_8UC1, dst);   // converted in place, no copy
    // scaleRows_ and scaler_ are reused across calls, so the scratch rows and the scaler are
    // rebuilt only when the frame changes.
    avframe_to_cvmat(filtered_, img, scaleRows_, &scaler_);
    av_frame_unref(filtered_);
    // 1 means a picture was written into dst.
    return 1;
}
