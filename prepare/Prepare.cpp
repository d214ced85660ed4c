// The run: three stages, each on a thread of its own, with short queues
// between them, so that decoding, filtering and encoding of neighbouring
// frames overlap and every core is busy:
//
//   decoder thread   demux + decode (the decoder's own frame threads)
//   filter thread    the filmed chain (the graph's own slice threads)
//   calling thread   HAP encode (slice threads) + MOV mux, progress, cancel
//
// Any stage that fails records the first error and abandons the queues,
// which wakes and ends the others.

#include "Prepare.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "ConverterOwners.h"
#include "FileIo.h"
#include "FilmedPicture.h"
#include "FilmedChain.h"
#include "FrameQueue.h"
#include "OutputFiles.h"

namespace prepare {

namespace fs = std::filesystem;

namespace {

// Frames in flight between stages: enough to ride out one slow frame, few
// enough for 4K RGBA (33 MB a frame).
constexpr std::size_t kQueuedFrames = 4;
// HAP chunks per frame: a player decompresses them on as many threads.
constexpr int kChunks = 4;

// Counts the CPUs this process may run on: bound to 4 of 16, it gives 4. hardware_concurrency() is
// the fallback and may give 0 for unknown, which becomes 1.
unsigned coresAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Set as the context's io_open, which libavformat calls when a demuxer wants a further file:
// whatever the name, the answer is EPERM.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// The first error of any stage; once set, every stage stops.
class Failure {
public:
    void set(std::string error) {
        std::lock_guard lock(m_mutex);
        // A stage stopped by another's failure may report one of its own; keeping the first keeps
        // the cause.
        if (m_error.empty()) m_error = std::move(error);
    }
    std::string get() {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    std::mutex m_mutex;
    std::string m_error;
};

// Members go in reverse order: the decoder, then the format, then the file whose I/O context the
// format reads through. The stream pointer belongs to format and is not freed on its own.
struct Input {
    FileIo file;
    InputPtr format;
    AVStream* stream = nullptr;
    CodecContextPtr decoder;
    AVRational rate{0, 1};
    // An estimate used for progress alone; 0 when the container gives neither a count nor a
    // duration.
    int64_t expectedFrames = 0;
};

// Opens the container over our own I/O, picks the video stream, opens its decoder, then settles
// the rate and the expected number of frames. On false, error holds the text for the user, and
// what in already owns is released with it.
bool openInput(const fs::path& path, unsigned threads, Input& in, std::string& error) {
    in.file = FileIo::openForReading(path);
    if (!in.file.io()) {
        error = std::string("cannot read the file: ") + std::strerror(errno);
        return false;
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format) {
        error = "out of memory";
        return false;
    }
    format->pb = in.file.io();
    // Tells libavformat that pb is not its own, so closing the input leaves the I/O context to
    // FileIo.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = refuseNestedOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    // The name only guides probing by its extension; the bytes come from pb.
    const int opened = avformat_open_input(&format, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    // On failure avformat_open_input has already freed the context, so it is handed to its owner
    // only after this check.
    if (opened < 0) {
        error = "not a video file that can be read (" + averror(opened) + ")";
        return false;
    }
    in.format.reset(format);
    if (avformat_find_stream_info(format, nullptr) < 0) {
        error = "not a video file that can be read (no stream information)";
        return false;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* s = format->streams[i];
        // Cover art appears as a video stream as well; without the disposition test a song with a
        // cover would pass for a clip.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            in.stream = s;
            break;
        }
    }
    if (!in.stream) {
        error = "the file holds no video";
        return false;
    }
    // The demuxer may now drop the packets of other streams early. decodeAll still compares the
    // stream index of each packet.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i] != in.stream) format->streams[i]->discard = AVDISCARD_ALL;
    const AVCodec* codec = avcodec_find_decoder(in.stream->codecpar->codec_id);
    if (!codec) {
        error = std::string("no decoder for its video (") +
                avcodec_get_name(in.stream->codecpar->codec_id) + ")";
        return false;
    }
    in.decoder.reset(avcodec_alloc_context3(codec));
    if (!in.decoder || avcodec_parameters_to_context(in.decoder.get(), in.stream->codecpar) < 0) {
        error = "cannot set up the decoder";
        return false;
    }
    // Packets reach the decoder with the stream's timestamps, and this tells it their unit.
    in.decoder->pkt_timebase = in.stream->time_base;
    in.decoder->thread_count = static_cast<int>(threads);
    // Both kinds are offered; the decoder uses what its codec supports.
    in.decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (const int r = avcodec_open2(in.decoder.get(), codec, nullptr); r < 0) {
        error = "cannot open the decoder (" + averror(r) + ")";
        return false;
    }
    // The rate Movira gives the clip (the program plays it at that rate): an
    // AVI's header rate, else the average rate, else the container's guess.
    // (An interlaced stream's r_frame_rate can be its field rate.)
    const bool isAvi = std::string_view(format->iformat->name) == "avi";
    // The first candidate with a positive numerator and denominator wins. An AVI time base of 1/25
    // is inverted to 25/1; an average rate of 0/0 is passed over for r_frame_rate.
    in.rate = {0, 1};
    for (const AVRational r : {isAvi ? av_inv_q(in.stream->time_base) : in.stream->avg_frame_rate,
                               in.stream->avg_frame_rate, in.stream->r_frame_rate})
        if (in.rate.num <= 0 && r.num > 0 && r.den > 0) in.rate = r;
    // With no usable rate at all the clip is taken as 25 frames a second, so that the inversions
    // below and in openOutput have a valid value.
    if (in.rate.num <= 0) in.rate = {25, 1};
    // The container's own count comes first, then a duration divided by the length of a frame:
    // 900000 ticks of 1/90000 s are 10 s, which at 25/1 gives 250 frames.
    if (in.stream->nb_frames > 0)
        in.expectedFrames = in.stream->nb_frames;
    else if (in.stream->duration > 0)
        in.expectedFrames =
            av_rescale_q(in.stream->duration, in.stream->time_base, av_inv_q(in.rate));
    else if (format->duration > 0)
        in.expectedFrames =
            av_rescale_q(format->duration, AVRational{1, AV_TIME_BASE}, av_inv_q(in.rate));
    return true;
}

// Decoder thread: every frame the decoder yields, in display order. A
// damaged packet is skipped as players skip it; the run fails only when
// nothing decodes at all.
void decodeAll(Input& in, FrameQueue& out, Failure& failure) {
    PacketPtr packet(av_packet_alloc());
    if (!packet) {
        failure.set("out of memory");
        out.abandon();
        return;
    }
    int64_t decoded = 0;
    // Turns false when drain could not go on, for want of memory or because the queue was closed.
    // The flush is then skipped and the queue abandoned.
    bool isOpen = true;
    // Takes frames until the decoder wants more input. True means carry on, even after a frame
    // that failed to decode; false ends the whole stage.
    const auto drain = [&]() -> bool {
        for (;;) {
            FramePtr frame(av_frame_alloc());
            if (!frame) {
                failure.set("out of memory");
                return false;
            }
            const int r = avcodec_receive_frame(in.decoder.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return true;  // a frame that does not decode: on to the next packet
            ++decoded;
            if (!out.push(std::move(frame))) return false;
        }
    };
    while (isOpen) {
        const int r = av_read_frame(in.format.get(), packet.get());
        if (r < 0) break;  // the end, or a damaged tail: what decoded stands
        if (packet->stream_index != in.stream->index) {
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(in.decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
            failure.set("decoding failed (" + averror(sent) + ")");
            out.abandon();
            return;
        }
        isOpen = drain();
    }
    if (isOpen) {
        // A null packet starts the decoder's flush: it gives out the frames it still holds for
        // reordering or in its threads. Without this the last frames of the clip would be missing.
        avcodec_send_packet(in.decoder.get(), nullptr);
        isOpen = drain();
    }
    // Set before the queue ends, so that whoever wakes to a null frame already finds the error.
    if (isOpen && decoded == 0) failure.set("no frame of its video decodes");
    // close() lets the frames still queued be filtered, while abandon() throws them away.
    if (isOpen && decoded > 0)
        out.close();
    else
        out.abandon();
}

// The source and sink are part of the graph and are freed with it.
struct Graph {
    GraphPtr graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
};

bool makeGraph(const FilmedChain& chain, const AVFrame& like, AVRational timeBase, unsigned threads,
               Graph& g, std::string& error) {
    g.graph.reset(avfilter_graph_alloc());
    if (!g.graph) {
        error = "out of memory";
        return false;
    }
    g.graph->nb_threads = static_cast<int>(threads);
    if (!tamber::filmed::setUpChain(g.graph.get(), like, timeBase, chain.filters, g.source,
                                    g.sink)) {
        error = "cannot set up the filters " + chain.filters;
        return false;
    }
    return true;
}

// What the filter thread found in the first frame, for the encoder.
struct Shape {
    // The filter thread stores the chain before it pushes its first frame, and the calling thread
    // reads it only after popping one, so the chain is set by then.
    std::mutex mutex;
    FilmedChain chain;
};

// Filter thread: the filmed chain over every frame, set up from the first.
void filterAll(Input& in, FrameQueue& decoded, FrameQueue& out, Shape& shape, unsigned threads,
               Failure& failure) {
    // Ends both neighbours: a decoder waiting for room and the calling thread waiting for a frame
    // wake to closed queues.
    const auto fail = [&](std::string error) {
        failure.set(std::move(error));
        decoded.abandon();
        out.abandon();
    };
    FramePtr frame = decoded.pop();
    // No first frame: decoding failed or the run is stopping. There is nothing to set up, and the
    // calling thread only has to be woken.
    if (!frame) {
        out.abandon();
        return;
    }
    const FilmedChain chain = ChooseFilmedChain(*in.stream, *frame);
    {
        std::lock_guard lock(shape.mutex);
        shape.chain = chain;
    }
    Graph g;
    std::string error;
    if (!makeGraph(chain, *frame, in.stream->time_base, threads, g, error)) return fail(error);
    // Copied because adding a frame to the graph hands over its reference and leaves the frame
    // blank.
    const int width = frame->width;
    const int height = frame->height;
    const int format = frame->format;
    // Moves on every frame the graph has ready; one frame in may give none or several. False means
    // that the stage must return, with the queues already closed.
    const auto pull = [&]() -> bool {
        for (;;) {
            FramePtr filtered(av_frame_alloc());
            if (!filtered) {
                fail("out of memory");
                return false;
            }
            const int r = av_buffersink_get_frame(g.sink, filtered.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                fail("filtering failed (" + averror(r) + ")");
                return false;
            }
            // openOutput sizes the encoder from the chain's numbers, so a frame that differs from
            // them must not reach it.
            if (filtered->width != chain.width || filtered->height != chain.height) {
                fail("the filters gave frames of another size");
                return false;
            }
            if (!out.push(std::move(filtered))) return false;
        }
    };
    while (frame) {
        // Filters are sized for their first frame; a clip whose picture
        // changes size part-way through is not one HAP can hold either.
        if (frame->width != width || frame->height != height || frame->format != format)
            return fail("its picture changes size or format part-way through");
        if (const int r = av_buffersrc_add_frame_flags(g.source, frame.get(), 0); r < 0)
            return fail("filtering failed (" + averror(r) + ")");
        if (!pull()) return;
        frame = decoded.pop();
    }
    // pop() gives null for an abandoned queue too. The recorded failure tells a broken run from
    // the regular end, where the graph is flushed.
    if (!failure.get().empty()) return fail(failure.get());
    // A null frame marks the end for the graph, so that filters holding a frame back until they
    // see its successor, as bwdif does, give it out.
    if (av_buffersrc_add_frame_flags(g.source, nullptr, 0) < 0 || !pull()) {
        failure.set("filtering failed at the end");
        out.abandon();
        return;
    }
    out.close();
}

// The stream belongs to format, and format borrows its pb from file: avformat_free_context does
// not free the I/O context.
struct Output {
    CodecContextPtr encoder;
    OutputPtr format;
    FileIo file;
    AVStream* stream = nullptr;
};

// Alpha outranks quality: a clip with alpha asked for in High still becomes hap_alpha. The return
// value is the encoder's option, and name is the wording for the user.
const char* hapFormat(const FilmedChain& chain, Quality quality, std::string& name) {
    if (chain.hasAlpha) {
        name = "HAP Alpha";
        return "hap_alpha";
    }
    if (quality == Quality::High) {
        name = "HAP Q";
        return "hap_q";
    }
    name = "HAP";
    return "hap";
}

// Opens the encoder, then the MOV around it, and writes the header through fd, which stays the
// caller's. It needs the chain, so it can run only once a first frame has been filtered.
bool openOutput(const FilmedChain& chain, const Request& request, AVRational rate, int fd,
                unsigned threads, Output& out, std::string& formatName, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_HAP);
    if (!codec) {
        error = "this FFmpeg has no HAP encoder";
        return false;
    }
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mov", nullptr) < 0 || !format) {
        error = "this FFmpeg cannot write MOV files";
        return false;
    }
    out.format.reset(format);
    out.encoder.reset(avcodec_alloc_context3(codec));
    if (!out.encoder) {
        error = "out of memory";
        return false;
    }
    AVCodecContext* enc = out.encoder.get();
    enc->width = chain.width;
    enc->height = chain.height;
    enc->pix_fmt = AV_PIX_FMT_RGBA;
    // Pixels are square by now, since the chain has stretched the picture where they were not.
    enc->sample_aspect_ratio = {1, 1};
    // Frame n at n / rate: the clip frame for frame at its own rate.
    enc->time_base = av_inv_q(rate);
    enc->framerate = rate;
    enc->thread_count = static_cast<int>(threads);
    enc->thread_type = FF_THREAD_SLICE;
    // The container wants the codec's setup data in its header instead of in the packets. The
    // encoder must know this before it is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format", hapFormat(chain, request.quality, formatName), 0);
    av_dict_set_int(&options, "chunks", kChunks, 0);
    const int opened = avcodec_open2(enc, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        error = "cannot open the HAP encoder (" + averror(opened) + ")";
        return false;
    }
    out.stream = avformat_new_stream(format, nullptr);
    // Copied after avcodec_open2, since opening the encoder may fill in parameters that the file
    // has to carry.
    if (!out.stream || avcodec_parameters_from_context(out.stream->codecpar, enc) < 0) {
        error = "cannot set up the MOV file";
        return false;
    }
    // Only a wish: avformat_write_header may choose a finer time base, which is why encode()
    // rescales each packet.
    out.stream->time_base = enc->time_base;
    out.stream->avg_frame_rate = rate;
    out.stream->r_frame_rate = rate;
    out.file = FileIo::writingTo(fd);
    if (!out.file.io()) {
        error = "out of memory";
        return false;
    }
    // The header below is the first thing written, so pb has to be in place before it.
    format->pb = out.file.io();
    if (const int r = avformat_write_header(format, nullptr); r < 0) {
        error = "cannot write the MOV header (" + averror(r) + ")";
        return false;
    }
    return true;
}

// Sends frame (null: the end) and writes every packet that comes out.
bool encode(Output& out, AVFrame* frame, AVPacket* packet, std::string& error) {
    int r = avcodec_send_frame(out.encoder.get(), frame);
    if (r < 0) {
        error = "encoding failed (" + averror(r) + ")";
        return false;
    }
    for (;;) {
        r = avcodec_receive_packet(out.encoder.get(), packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) {
            error = "encoding failed (" + averror(r) + ")";
            return false;
        }
        // From the encoder's units to those the muxer settled on: at 25 frames a second and a
        // stream time base of 1/12800, timestamp 50 becomes 25600.
        av_packet_rescale_ts(packet, out.encoder->time_base, out.stream->time_base);
        packet->stream_index = out.stream->index;
        // This takes over the packet's data and leaves the packet blank, so the next round can
        // reuse it without an unref.
        r = av_interleaved_write_frame(out.format.get(), packet);
        if (r < 0) {
            // The descriptor's own errno, such as a full disk, says more than the code that came
            // back through libavformat, so it is preferred.
            const int disk = out.file.writeError();
            error = "cannot write the file (" +
                    (disk ? std::string(std::strerror(disk)) : averror(r)) + ")";
            return false;
        }
    }
}

// Both paths name the same existing file.
bool sameFile(const fs::path& a, const fs::path& b) {
    // Compares the files themselves, so a link to the input is recognised too. When the output
    // does not exist yet the call reports an error and gives false, which lets a new name pass.
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// Checks the paths, starts the decoder and filter threads, encodes on the calling thread and
// renames the output into place at the very end. Every return before that relies on destructors:
// Joiner stops and joins the threads, and PendingFile removes the unfinished file. isDone is set
// only after a successful commit.
Outcome run(const Request& request, const std::atomic<bool>& cancel, const ProgressFn& progress) {
    Outcome outcome;
    outcome.output = request.output.empty() ? DefaultOutput(request.input) : request.output;
    const fs::path& output = outcome.output;
    std::error_code ec;
    if (!fs::is_regular_file(request.input, ec)) {
        outcome.error = fs::exists(request.input, ec) ? "not a regular file" : "no such file";
        return outcome;
    }
    if (sameFile(request.input, output)) {
        outcome.error = "the output would replace the input itself";
        return outcome;
    }
    if (fs::is_directory(output, ec)) {
        outcome.error = "the output '" + output.string() + "' is a folder";
        return outcome;
    }
    // The same number goes to the decoder, the filter graph and the encoder each, not divided
    // among them.
    const unsigned threads = request.threads > 0 ? request.threads : coresAvailable();

    // Everything the threads refer to, from here to shape, is declared before joiner and so
    // outlives them.
    Input in;
    if (!openInput(request.input, threads, in, outcome.error)) return outcome;
    // Made only after the input has opened, so an unreadable input leaves no file behind even for
    // a moment.
    PendingFile pending(output);
    if (!pending.isValid()) {
        outcome.error = pending.error();
        return outcome;
    }

    Failure failure;
    FrameQueue decoded(kQueuedFrames);
    FrameQueue filtered(kQueuedFrames);
    Shape shape;
    // The stages end once their queues are closed or abandoned; stop() makes
    // sure of that on every way out of this scope.
    const auto stop = [&] {
        decoded.abandon();
        filtered.abandon();
    };
    std::thread decoder([&] {
        // An exception leaving a thread's function would end the whole program, so it becomes a
        // recorded failure, and the abandoned queue wakes the next stage.
        try {
            decodeAll(in, decoded, failure);
        } catch (...) {
            failure.set("decoding failed");
            decoded.abandon();
        }
    });
    std::thread filter;
    try {
        filter = std::thread([&] {
            try {
                filterAll(in, decoded, filtered, shape, threads, failure);
            } catch (...) {
                failure.set("filtering failed");
                decoded.abandon();
                filtered.abandon();
            }
        });
    } catch (...) {
        // No thread to be had: the decoder's must still end before it goes.
        stop();
        decoder.join();
        // Caught in Prepare(), which turns it into the outcome's error.
        throw;
    }
    // Stops before it joins: a stage waiting in push() for room would otherwise never end, and the
    // join would hang.
    struct Joiner {
        std::thread& a;
        std::thread& b;
        std::function<void()> stop;
        ~Joiner() {
            stop();
            a.join();
            b.join();
        }
    } joiner{decoder, filter, stop};

    // Declared after pending, so it is gone before the descriptor it writes through is closed. No
    // stage thread touches it.
    Output out;
    PacketPtr packet(av_packet_alloc());
    if (!packet) {
        outcome.error = "out of memory";
        return outcome;
    }
    bool isOpen = false;
    for (;;) {
        FramePtr frame;
        // Wakes at least every 50 ms to look at cancel, so a request is noticed even while no
        // frame arrives.
        while (!filtered.popFor(frame, std::chrono::milliseconds(50)))
            if (cancel.load()) break;
        if (cancel.load()) {
            outcome.isCancelled = true;
            return outcome;
        }
        // The queue is closed and empty. Whether that is the end of the clip or a failure is
        // decided after the loop.
        if (!frame) break;
        // The output waits for the first filtered frame because its size and HAP format come from
        // the chain chosen there.
        if (!isOpen) {
            std::lock_guard lock(shape.mutex);
            if (!openOutput(shape.chain, request, in.rate, pending.fd(), threads, out,
                            outcome.format, outcome.error))
                return outcome;
            outcome.width = shape.chain.width;
            outcome.height = shape.chain.height;
            outcome.isPadded = shape.chain.isPadded;
            outcome.isDeinterlaced = shape.chain.isDeinterlaced;
            isOpen = true;
        }
        // The running count replaces the source's timestamp, in units of one frame: uneven
        // timestamps come out evenly spaced, and frame 50 at 25 a second plays at 2 s.
        frame->pts = outcome.frames;
        // Clears the picture type left from the source's coding, which would otherwise reach the
        // encoder as a request.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        if (!encode(out, frame.get(), packet.get(), outcome.error)) return outcome;
        ++outcome.frames;
        // The total grows once the estimate is passed: with 100 expected, frame 101 reports 101 of
        // 101 and never more than the whole.
        if (progress) progress(outcome.frames, std::max(in.expectedFrames, outcome.frames));
    }
    // Looked at before the encoder is flushed: frames encoded up to a failure do not make a
    // finished clip.
    if (const std::string error = failure.get(); !error.empty()) {
        outcome.error = error;
        return outcome;
    }
    if (!isOpen) {
        outcome.error = "no frame of its video decodes";
        return outcome;
    }
    if (!encode(out, nullptr, packet.get(), outcome.error)) return outcome;
    // The trailer completes the MOV with its index. An error noted by the write callback counts
    // even if the call itself reports success.
    if (const int r = av_write_trailer(out.format.get()); r < 0 || out.file.writeError()) {
        const int disk = out.file.writeError();
        outcome.error = "cannot write the file (" +
                        (disk ? std::string(std::strerror(disk)) : averror(r)) + ")";
        return outcome;
    }
    // Pushes out what is still in the I/O buffer. It must come before commit(), which syncs and
    // closes the descriptor beneath it.
    avio_flush(out.file.io());
    if (out.file.writeError()) {
        outcome.error =
            std::string("cannot write the file (") + std::strerror(out.file.writeError()) + ")";
        return outcome;
    }
    // The last point at which a cancel counts; after the commit the output stays.
    if (cancel.load()) {
        outcome.isCancelled = true;
        return outcome;
    }
    if (!pending.commit()) {
        outcome.error = pending.error();
        return outcome;
    }
    outcome.isDone = true;
    // Runs only once the output is in place. A copy that fails is told in the note and does not
    // undo isDone.
    outcome.storeNote = CopySequenceStore(request.input, output);
    return outcome;
}

}  // namespace

// Replaces what follows the last dot of the name, or adds an extension when there is none:
// "clip.final.mov" with "xml" gives "clip.final.xml", and ".clip" gives ".clip.xml".
fs::path WithExtension(const fs::path& path, const std::string& ext) {
    const std::string& s = path.native();
    const std::size_t slash = s.rfind('/');
    // A dot counts only past the start of the name, so the one in "/a.b/clip" is ignored and the
    // result is "/a.b/clip.xml".
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = s.rfind('.');
    // A leading dot names a hidden file; it starts no extension.
    if (dot != std::string::npos && dot > nameStart) return fs::path(s.substr(0, dot + 1) + ext);
    return fs::path(s + "." + ext);
}

// "clip.mp4" becomes "clip.hap.mov"; the sequence store copied beside it is then "clip.hap.xml".
fs::path DefaultOutput(const fs::path& input) { return WithExtension(input, "hap.mov"); }

// Keeps exceptions from reaching the caller: each becomes a fresh outcome holding only an error,
// after run() has unwound and its threads are joined.
Outcome Prepare(const Request& request, const std::atomic<bool>& cancel,
                const ProgressFn& progress) {
    try {
        return run(request, cancel, progress);
    } catch (const std::exception& e) {
        Outcome outcome;
        outcome.error = e.what();
        return outcome;
    } catch (...) {
        Outcome outcome;
        outcome.error = "unexpected failure";
        return outcome;
    }
}

}  // namespace prepare
