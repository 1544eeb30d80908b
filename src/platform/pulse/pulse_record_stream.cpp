/*
 * Captures float samples from one PulseAudio source on a connection of its own and hands them on
 * in fixed-size buffers. The factory opens the connection and builds the stream. connect creates a
 * corked record stream, waits until the server settles it and checks the format, and play then
 * uncorks it. On the loop thread, readable copies every fragment into a pending vector and passes
 * on each whole buffer, keeping the rest. state_changed wakes waiters and reports an end once. The
 * destructor detaches the callbacks under the lock before dropping the stream, and then drops the
 * connection.
 */
#include "platform/pulse/pulse_record_stream.h"

#include <cstring>
#include <vector>

#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_queries.h"

namespace platform::pulse {

namespace {

// Everything below but the constructor and the destructor runs with the
// loop's lock held, most of it on the loop's thread.
class RecordStream final : public InputStream {
public:
    // One buffer holds frames times channels samples: 1024 frames of stereo make 2048.
    RecordStream(std::unique_ptr<Connection> connection, const InputStreamConfig& config, InputDataCallback on_data,
                 InputErrorCallback on_error)
        : m_on_data(std::move(on_data)), m_on_error(std::move(on_error)),
          m_buffer_samples(config.buffer_frames * static_cast<unsigned long>(config.channels)),
          m_connection(std::move(connection))
    {
    }

    ~RecordStream() override
    {
        // The stream is null when connect never created one.
        if (m_stream != nullptr) {
            Connection::Lock lock(*m_connection);
            // Disconnecting moves the stream to terminated; this flag keeps state_changed from
            // reporting that as an error.
            m_stopping = true;
            // The callbacks are detached first, so that none reaches this object while it is being
            // torn down.
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        // Ends the loop's thread; the callbacks go with the members after it.
        m_connection.reset();
    }

    std::expected<void, std::string> connect(const std::string& source, const InputStreamConfig& config)
    {
        Connection::Lock lock(*m_connection);
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(config.sample_rate),
                                  static_cast<std::uint8_t>(config.channels)};
        // A zero buffer size is refused because deliver_whole_buffers steps by it, and a step of
        // zero would never end.
        if (!pa_sample_spec_valid(&spec) || config.buffer_frames == 0)
            return std::unexpected(std::string("the requested stream format is not valid"));
        pa_channel_map map;
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        m_stream = pa_stream_new(m_connection->context(), "Recording", &spec, &map);
        if (m_stream == nullptr)
            return std::unexpected(m_connection->last_error());
        pa_stream_set_state_callback(m_stream, state_changed, this);
        pa_stream_set_read_callback(m_stream, readable, this);

        // Fragments of one buffer each, so that the server wakes us about
        // once per buffer. A recording stays on its source: when the source
        // goes away the stream ends and says so instead of moving elsewhere.
        pa_buffer_attr attr;
        // Setting all bytes to 0xff makes every field (uint32_t)-1, which PulseAudio reads as its
        // own default. Only fragsize is then set: for example, 2048 samples of 4 bytes ask for
        // 8192.
        std::memset(&attr, 0xff, sizeof attr);
        attr.fragsize = static_cast<std::uint32_t>(m_buffer_samples * sizeof(float));
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, source.c_str(), &attr, flags) < 0)
            return std::unexpected(m_connection->last_error());
        // state_changed signals the connection on each change, which lets this wait end once the
        // stream is ready, failed or terminated.
        auto settled = m_connection->wait_until([this] { return pa_stream_get_state(m_stream) != PA_STREAM_CREATING; });
        if (!settled)
            return settled;
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return std::unexpected(m_connection->last_error());
        if (!pa_sample_spec_equal(pa_stream_get_sample_spec(m_stream), &spec))
            return std::unexpected(std::string("the sound server does not deliver the requested format"));
        // Set only now, so that failures during connect come back as errors here rather than
        // through the error callback.
        m_ready = true;
        return {};
    }

    std::expected<void, std::string> play() override { return uncork(*m_connection, m_stream); }

private:
    static void state_changed(pa_stream* stream, void* data)
    {
        auto* self = static_cast<RecordStream*>(data);
        self->m_connection->signal();
        const auto state = pa_stream_get_state(stream);
        // Reports only after connect succeeded, outside teardown, at most once, and only for the
        // failed and terminated states.
        if (!self->m_ready || self->m_stopping || self->m_reported
            || (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED))
            return;
        self->m_reported = true;
        self->m_on_error(self->end_reason());
    }

    // The server fails every stream of a connection it ends: the connection
    // itself is then broken too.
    StreamError end_reason() const
    {
        const std::string prefix = "the input stream stopped by itself: ";
        // A connection that is no longer good means the server side is gone; only this case sets
        // the flag that marks the connection as broken.
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_connection->context())))
            return {prefix + "the sound server went away (" + m_connection->last_error() + ")", true};
        // PA_ERR_KILLED is taken as the source having been removed.
        if (pa_context_errno(m_connection->context()) == PA_ERR_KILLED)
            return {prefix + "the device is no longer available"};
        return {prefix + m_connection->last_error()};
    }

    static void readable(pa_stream* stream, std::size_t, void* data)
    {
        auto* self = static_cast<RecordStream*>(data);
        while (pa_stream_readable_size(stream) > 0) {
            const void* bytes = nullptr;
            std::size_t size = 0;
            // A failed peek or an empty buffer ends the drain; a hole comes back with null bytes
            // and a nonzero size.
            if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0)
                break;
            self->take(bytes, size);
            pa_stream_drop(stream);
        }
        self->deliver_whole_buffers();
    }

    // A hole in the server's buffer (no bytes for a size) is silence.
    void take(const void* bytes, std::size_t size)
    {
        const std::size_t count = size / sizeof(float);
        const std::size_t at = m_pending.size();
        // The new samples start zeroed, so a hole with null bytes stays silence.
        m_pending.resize(at + count, 0.0f);
        if (bytes != nullptr)
            std::memcpy(m_pending.data() + at, bytes, count * sizeof(float));
    }

    void deliver_whole_buffers()
    {
        std::size_t start = 0;
        // With 2048-sample buffers and 5000 samples pending, two buffers go out and the last 904
        // samples wait for the next read.
        for (; m_pending.size() - start >= m_buffer_samples; start += m_buffer_samples)
            m_on_data(std::span<const float>(m_pending.data() + start, m_buffer_samples));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(start));
    }

    InputDataCallback m_on_data;
    InputErrorCallback m_on_error;
    const std::size_t m_buffer_samples;
    // Samples received but not yet a whole buffer, carried between read callbacks.
    std::vector<float> m_pending;
    bool m_ready = false;
    bool m_stopping = false;
    bool m_reported = false;
    std::unique_ptr<Connection> m_connection;
    pa_stream* m_stream = nullptr;
};

} // namespace

std::expected<std::unique_ptr<InputStream>, std::string> open_record_stream(const std::string& source,
                                                                            const InputStreamConfig& config,
                                                                            InputDataCallback on_data,
                                                                            InputErrorCallback on_error)
{
    auto connection = Connection::open();
    if (!connection)
        return std::unexpected(connection.error());
    auto stream =
        std::make_unique<RecordStream>(std::move(*connection), config, std::move(on_data), std::move(on_error));
    // On failure the stream goes here, and its callbacks with it.
    if (auto connected = stream->connect(source, config); !connected)
        return std::unexpected(connected.error());
    return stream;
}

} // namespace platform::pulse
