#include "measure_pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/interrupt_cleanup.h"
#include "common/tool_error.h"
#include "standard_output.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

// A chunk ends after this many data lines or once this much of the input is read,
// whichever comes first: long lines (up to 1 MiB each) make short chunks.
constexpr std::size_t kChunkLines = 1024;
constexpr uint64_t kChunkBytes = uint64_t{1} << 20;

// Chunks under way beyond the workers': one being read, one being written, two ready in
// between to even out the workers' pace.
constexpr unsigned kSpareChunks = 4;

struct Chunk {
    // What the reader found, line by line in input order.
    enum class Entry : uint8_t { kSample, kBadLine, kWarning };
    std::vector<Entry> entries;
    std::vector<Sample> samples;  // the first sample_count are this chunk's
    std::size_t sample_count = 0;
    std::vector<std::string> messages;  // a bad line's or a warning's text, in entry order
    std::size_t message_count = 0;
    uint64_t bytes_read = 0;   // of the input, after this chunk
    bool last = false;         // nothing is read after this chunk
    std::exception_ptr error;  // what reading threw, after the entries

    // What measuring made of it: the rows, and the messages to give before a row.
    struct Event {
        std::size_t before_row;
        bool skipped;  // a skipped line or sample; else a warning
        std::string message;
    };
    FormattedRows rows;
    std::vector<Event> events;
};

void read_chunk(SamplesReader& stream, Chunk& chunk, const std::atomic<bool>* stop,
                const InputWaiting& input_waiting) {
    chunk.entries.clear();
    chunk.sample_count = 0;
    chunk.message_count = 0;
    chunk.last = false;
    chunk.error = nullptr;
    const uint64_t start = stream.bytes_read();
    try {
        while (chunk.entries.size() < kChunkLines && stream.bytes_read() - start < kChunkBytes) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) break;
            // A live input that pauses ends the chunk: what came in is measured now.
            if (input_waiting && !chunk.entries.empty() && !input_waiting()) break;
            if (chunk.sample_count == chunk.samples.size()) chunk.samples.emplace_back();
            if (chunk.message_count == chunk.messages.size()) chunk.messages.emplace_back();
            std::string& message = chunk.messages[chunk.message_count];
            const SamplesReader::Next next =
                stream.next(chunk.samples[chunk.sample_count], message);
            if (next == SamplesReader::Next::kEnd) {
                chunk.last = true;
                break;
            }
            if (next == SamplesReader::Next::kBadLine) {
                chunk.entries.push_back(Chunk::Entry::kBadLine);
                ++chunk.message_count;
                continue;
            }
            for (std::string warning = stream.take_warning(); !warning.empty();
                 warning = stream.take_warning()) {
                if (chunk.message_count == chunk.messages.size()) chunk.messages.emplace_back();
                chunk.messages[chunk.message_count++] = std::move(warning);
                chunk.entries.push_back(Chunk::Entry::kWarning);
            }
            chunk.entries.push_back(Chunk::Entry::kSample);
            ++chunk.sample_count;
        }
    } catch (...) {
        chunk.error = std::current_exception();
        chunk.last = true;
    }
    chunk.bytes_read = stream.bytes_read();
}

// What one thread needs to measure chunks: shared read-only, but for `m`.
struct Measurer {
    const LoadedCalibration& calibration;
    const SampleOptions& options;
    const ChannelOrder order;
    const std::string& source;
    OutputFormat format;
    SampleMeasurement m;

    void measure(Chunk& chunk) {
        chunk.rows.clear();
        chunk.events.clear();
        std::size_t sample = 0;
        std::size_t message = 0;
        for (const Chunk::Entry entry : chunk.entries) {
            if (entry != Chunk::Entry::kSample) {
                chunk.events.push_back({chunk.rows.size(), entry == Chunk::Entry::kBadLine,
                                        chunk.messages[message++]});
                continue;
            }
            const Sample& s = chunk.samples[sample++];
            const LibraryOutcome outcome = calibration.measure(
                s.counts_in(order), options.gain_code(s.gain_code, calibration), m);
            const std::string why = unusable(outcome, m);
            if (!why.empty()) {
                chunk.events.push_back({chunk.rows.size(), true,
                                        source + ":" + std::to_string(s.line) +
                                            (s.name.empty() ? "" : ": sample '" + s.name + "'") +
                                            ": " + why});
                continue;
            }
            format_measurement(format, s.line, s.name, m, chunk.rows);
        }
    }
};

// Writes the chunks in input order, with their messages where the lines were.
class Emitter {
  public:
    Emitter(MeasurementWriter& writer, ProgressBar& progress, bool flush_each_chunk)
        : writer_(writer),
          progress_(progress),
          output_on_terminal_(isatty(STDOUT_FILENO) == 1),
          flush_each_chunk_(flush_each_chunk) {}

    void emit(const Chunk& chunk) {
        std::size_t event = 0;
        const auto messages_before = [&](std::size_t row) {
            for (; event < chunk.events.size() && chunk.events[event].before_row == row; ++event) {
                message(chunk.events[event]);
            }
        };
        for (std::size_t row = 0; row < chunk.rows.size(); ++row) {
            messages_before(row);
            if (output_on_terminal_) progress_.clear();
            writer_.write(chunk.rows, row);
            ++tally_.measured;
            progress_.update(chunk.bytes_read, tally_.measured + tally_.skipped);
        }
        messages_before(chunk.rows.size());
        if (flush_each_chunk_) {
            writer_.settle_widths();
            flush_standard_output();
        }
        if (chunk.error) std::rethrow_exception(chunk.error);
    }

    const MeasureTally& tally() const { return tally_; }

  private:
    void message(const Chunk::Event& event) {
        if (!event.skipped) {
            progress_.clear();
            std::cerr << "speclight measure: warning: " << event.message << '\n';
            return;
        }
        if (++tally_.skipped <= kReportedSkips) {
            progress_.clear();
            warn(event.message + " — skipped");
            if (tally_.skipped == kReportedSkips) {
                warn("further skipped lines are counted, not shown");
            }
        }
    }

    MeasurementWriter& writer_;
    ProgressBar& progress_;
    const bool output_on_terminal_;
    const bool flush_each_chunk_;
    MeasureTally tally_;
};

// The reader thread, the workers and the slots of the chunks under way. The calling
// thread writes; whatever it throws, the destructor stops and joins the others first.
class ParallelRun {
  public:
    ParallelRun(SamplesReader& stream, const Measurer& measurer, unsigned threads,
                const InputWaiting& input_waiting)
        : chunks_(threads + kSpareChunks),
          state_(chunks_.size(), State::kFree),
          input_waiting_(input_waiting) {
        // The threads start with the interruption signals held, and keep them so: the
        // calling thread takes them, where the cleanup's list is changed under its hold.
        const HeldInterruptions for_the_threads;
        try {
            reader_ = std::thread([this, &stream] { read(stream); });
            for (unsigned t = 0; t < threads; ++t) {
                workers_.emplace_back([this, measurer]() mutable { work(measurer); });
            }
        } catch (const std::system_error& error) {
            stop_all();
            throw ToolError("cannot start " + std::to_string(threads) +
                            " measuring threads and a reader (" + error.what() +
                            "): give fewer with --threads");
        } catch (...) {
            stop_all();
            throw;
        }
    }
    ParallelRun(const ParallelRun&) = delete;
    ParallelRun& operator=(const ParallelRun&) = delete;
    ~ParallelRun() { stop_all(); }

    void write(Emitter& emitter) {
        for (uint64_t seq = 0;; ++seq) {
            const std::size_t slot = seq % chunks_.size();
            {
                std::unique_lock<std::mutex> lock(mutex_);
                written_.wait(lock, [&] { return state_[slot] == State::kDone; });
            }
            const Chunk& chunk = chunks_[slot];
            emitter.emit(chunk);
            const bool last = chunk.last;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                state_[slot] = State::kFree;
            }
            freed_.notify_one();
            if (last) return;
        }
    }

  private:
    enum class State : uint8_t { kFree, kRead, kDone };

    void read(SamplesReader& stream) {
        for (uint64_t seq = 0;; ++seq) {
            const std::size_t slot = seq % chunks_.size();
            {
                std::unique_lock<std::mutex> lock(mutex_);
                freed_.wait(lock, [&] { return stop_ || state_[slot] == State::kFree; });
                if (stop_) return;
            }
            Chunk& chunk = chunks_[slot];
            read_chunk(stream, chunk, &stopping_, input_waiting_);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                state_[slot] = State::kRead;
                read_count_ = seq + 1;
                if (chunk.last) read_all_ = true;
            }
            ready_.notify_all();
            if (chunk.last) return;
        }
    }

    void work(Measurer measurer) {
        for (;;) {
            uint64_t seq = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock,
                            [&] { return stop_ || measure_count_ < read_count_ || read_all_; });
                if (stop_ || measure_count_ == read_count_) return;
                seq = measure_count_++;
            }
            const std::size_t slot = seq % chunks_.size();
            Chunk& chunk = chunks_[slot];
            try {
                measurer.measure(chunk);
            } catch (...) {
                if (!chunk.error) chunk.error = std::current_exception();
                chunk.last = true;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                state_[slot] = State::kDone;
            }
            written_.notify_one();
        }
    }

    void stop_all() noexcept {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        stopping_.store(true, std::memory_order_relaxed);
        freed_.notify_all();
        ready_.notify_all();
        if (reader_.joinable()) reader_.join();
        for (std::thread& worker : workers_) worker.join();
    }

    std::vector<Chunk> chunks_;
    std::vector<State> state_;  // by slot; chunk k is in slot k % chunks_.size()
    std::mutex mutex_;
    std::condition_variable freed_;    // a slot became free (for the reader)
    std::condition_variable ready_;    // a chunk was read (for the workers)
    std::condition_variable written_;  // a chunk was measured (for the writer)
    uint64_t read_count_ = 0;          // chunks read
    uint64_t measure_count_ = 0;       // chunks taken by a worker
    bool read_all_ = false;            // the last chunk is read
    bool stop_ = false;
    std::atomic<bool> stopping_{false};  // stop_, for the reader between lines
    const InputWaiting input_waiting_;
    std::thread reader_;
    std::vector<std::thread> workers_;
};

}  // namespace

std::string unusable(const LibraryOutcome& outcome, const SampleMeasurement& m) {
    if (!outcome.ok()) return "the library cannot measure this sample: " + outcome.reason();
    if (const char* field = m.non_finite_field()) {
        return std::string("the library's ") + field +
               " is not a number (does the calibration hold NaN, infinity or a huge number? "
               "'speclight check' tells)";
    }
    return "";
}

unsigned default_measure_threads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

MeasureTally measure_stream(SamplesReader& stream, const LoadedCalibration& calibration,
                            const SampleOptions& options, MeasurementWriter& writer,
                            ProgressBar& progress, unsigned threads,
                            const InputWaiting& input_waiting) {
    Measurer measurer{calibration,     options,         calibration.channel_order(),
                      stream.source(), writer.format(), SampleMeasurement()};
    Emitter emitter(writer, progress, static_cast<bool>(input_waiting));
    if (threads <= 1) {
        Chunk chunk;
        do {
            read_chunk(stream, chunk, nullptr, input_waiting);
            measurer.measure(chunk);
            emitter.emit(chunk);
        } while (!chunk.last);
        return emitter.tally();
    }
    ParallelRun run(stream, measurer, threads, input_waiting);
    run.write(emitter);
    return emitter.tally();
}

}  // namespace speclight::cli
