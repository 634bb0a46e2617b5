/*
 * Records a known tone through PortAudio from a private PulseAudio server and checks that it
 * arrives. The fixture points the environment at a temporary folder, starts the server there, and
 * skips the test when it cannot run. A writer thread feeds a pipe to pacat, which plays into a
 * null sink; the sink's monitor is the default source that the capture reads into a shared sample
 * buffer. The environment must be set before any client starts, and the player must end before the
 * writer thread is joined.
 */
#include "transcription/audio.h"
#include "transcription/portaudio_host.h"

#include "support/test_support.h"
#include "tests/transcription/speech_test_support.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it to posix_spawnp hands the variables set
// in SetUp() to the children.
extern char** environ;

namespace korvane {
namespace {

using namespace std::chrono_literals;

// A child process, ended by its pid when the test is done with it.
class Child {
public:
    Child() = default;
    // Two copies would both signal and reap the same pid.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { terminate(); }

    // True means only that the process was started; it may still exit at once, which running()
    // reveals. A negative stdin_fd leaves standard input as inherited.
    bool spawn(const std::vector<std::string>& args, const std::filesystem::path& log, int stdin_fd = -1)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdin_fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // The actions run in order, so standard error must be duplicated after standard output has
        // been opened on the log.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        // The argument array must end in a null pointer. The others point into args, which
        // outlives the call.
        argv.push_back(nullptr);
        int rc = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            m_pid = -1;
        return rc == 0;
    }

    // A child that has ended is reaped here and its pid forgotten, since the system may give that
    // number to another process.
    bool running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        return true;
    }

    // Asks with SIGTERM, polls for about a second (50 times 20 ms), then kills and waits. A second
    // call does nothing, so the destructor may follow an explicit call.
    void terminate()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    // -1 means no child. It must never reach kill(), where it would address every process that may
    // be signalled.
    pid_t m_pid { -1 };
};

std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// A PulseAudio server of the test's own: a null sink "tone" whose monitor,
// remapped as the source "mic", is the default source.
class PulseAudioCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tone writer must see a closed pipe as an error, not die of it.
        std::signal(SIGPIPE, SIG_IGN);
        m_dir = testing::make_temp_dir("pulse");
        std::filesystem::create_directories(m_dir / "run");
        std::filesystem::permissions(m_dir / "run", std::filesystem::perms::owner_all);
        m_socket = m_dir / "run" / "native";
        // These settings reach the server, the command-line clients and the PortAudio client in
        // this process, so all of them use the private socket.
        setenv("HOME", m_dir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_dir / "run").c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (m_dir / "run").c_str(), 1);
        setenv("PULSE_STATE_PATH", (m_dir / "state").c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + m_socket.string()).c_str(), 1);

        m_log = m_dir / "pulseaudio.log";
        // With -n no default configuration is loaded, so the modules are the three named here. The
        // remapped source comes last because it needs the sink's monitor. The idle time of -1
        // keeps the server alive without clients.
        bool spawned
            = m_pulse.spawn({ "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                                "--use-pid-file=no", "--log-target=stderr", "-L",
                                "module-native-protocol-unix socket=" + m_socket.string() + " auth-anonymous=1", "-L",
                                "module-null-sink sink_name=tone rate=48000 channels=1", "-L",
                                "module-remap-source master=tone.monitor source_name=mic" },
                m_log);
        if (!spawned)
            GTEST_SKIP() << "pulseaudio cannot be started here";
        // Sleeps for at most 5 seconds in total (100 times 50 ms) and stops early if the server
        // has exited.
        for (int i = 0; i < 100 && !ready(); ++i) {
            if (!m_pulse.running())
                GTEST_SKIP() << "pulseaudio cannot start in this environment:\n" << read_text(m_log);
            std::this_thread::sleep_for(50ms);
        }
        if (!ready())
            GTEST_SKIP() << "pulseaudio did not come up:\n" << read_text(m_log);
        ASSERT_EQ(pactl("set-default-source mic"), 0);
    }

    void TearDown() override
    {
        // Also joins the writer thread; destroying it while still joinable would end the whole
        // program.
        stop_tone();
        m_pulse.terminate();
    }

    // Returns the raw status from std::system, where 0 means success. Errors go to the server's
    // log, which the skip messages print.
    int pactl(const std::string& arguments)
    {
        std::string command = "pactl " + arguments + " 2>>'" + m_log.string() + "' >/dev/null";
        return std::system(command.c_str());
    }

    std::string shell_output(const std::string& command)
    {
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char chunk[256];
            while (std::fgets(chunk, sizeof chunk, pipe))
                output += chunk;
            pclose(pipe);
        }
        return output;
    }

    // The socket file can exist before the server answers, so a real request has to succeed too.
    bool ready() { return std::filesystem::exists(m_socket) && pactl("info") == 0; }

    // Plays a 1 kHz tone into the null sink until stopped; a deep buffer rides
    // out moments when a loaded machine starves the writer.
    void play_tone()
    {
        int pipe_fds[2];
        // Close-on-exec keeps the write end out of the children. The copy made on pacat's standard
        // input does not carry the flag, so that one stays open.
        ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
        ASSERT_TRUE(m_pacat.spawn({ "pacat", "--playback", "--device=tone", "--latency-msec=250", "--rate=48000",
                                      "--channels=1", "--format=float32le", "--raw" },
            m_dir / "pacat.log", pipe_fds[0]));
        // Leaves pacat as the only reader: once it exits, a write fails and the writer thread
        // ends.
        close(pipe_fds[0]);
        m_tone_fd = pipe_fds[1];
        m_writer = std::thread([this] {
            std::vector<float> period = testing::sine(1000.0, 48000, 480, 0.5f); // 10 ms, whole cycles
            while (!m_stop_tone.load()) {
                // Blocks while the pipe is full, so the player sets the pace.
                if (write(m_tone_fd, period.data(), period.size() * sizeof(float)) <= 0)
                    return;
            }
        });
    }

    void stop_tone()
    {
        // The order matters: ending pacat releases a writer blocked on a full pipe, and the
        // descriptor is closed only after the join, when nobody uses it. It also works if no tone
        // was ever started.
        m_stop_tone = true;
        m_pacat.terminate();
        if (m_writer.joinable())
            m_writer.join();
        if (m_tone_fd >= 0)
            close(std::exchange(m_tone_fd, -1));
    }

    std::filesystem::path m_dir;
    std::filesystem::path m_socket;
    std::filesystem::path m_log;
    Child m_pulse;
    Child m_pacat;
    int m_tone_fd { -1 };
    std::atomic<bool> m_stop_tone { false };
    std::thread m_writer;
};

TEST_F(PulseAudioCapture, RecordsTheToneFromTheDefaultInput)
{
    play_tone();
    // An idle null sink renders in long blocks: wait until the tone really
    // flows through the monitor before recording.
    std::string flowing = shell_output("timeout 5 parec -d mic --raw --format=float32le --channels=1 --rate=48000 "
                                       "--latency-msec=20 2>/dev/null | head -c 9600 | wc -c");
    // 9600 bytes are 2400 float samples, or 50 ms at 48 kHz.
    ASSERT_EQ(std::atoi(flowing.c_str()), 9600) << "the tone does not reach the source";

    PortAudioHost host;
    auto devices = list_input_devices(host);
    ASSERT_TRUE(devices) << devices.error().message;
    EXPECT_FALSE(devices->empty());

    auto chosen = choose_input_device(host, std::nullopt);
    ASSERT_TRUE(chosen) << chosen.error().message;
    // Copied out now because chosen is moved into the capture below.
    InputConfig config = chosen->config;
    EXPECT_GT(config.sample_rate, 0u);
    EXPECT_GE(config.channels, 1);

    SampleBuffer buffer = make_sample_buffer();
    auto capture = start_capture(std::move(*chosen), buffer);
    ASSERT_TRUE(capture) << capture.error().message;
    // Record two seconds of samples, however long a loaded machine takes to deliver them.
    const std::size_t wanted = config.sample_rate * 2;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         buffer->lock_ignoring_poison()->size() < wanted && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
    capture->stop();

    std::vector<float> samples = *buffer->lock_ignoring_poison();
    // At 48 kHz this asks for 72'000 samples: after the skipped 24'000, ten windows of 4800
    // remain.
    ASSERT_GE(samples.size(), config.sample_rate * 3 / 2)
        << "recorded " << samples.size() << " at " << config.sample_rate;
    // Look at 100 ms windows (whole cycles of the tone at any common rate)
    // after the stream's first half second. A loaded machine may starve the
    // tone's player for a moment, so most windows, not all, must carry it.
    const std::size_t window = config.sample_rate / 10;
    std::size_t windows = 0;
    std::size_t toned = 0;
    for (std::size_t start = config.sample_rate / 2; start + window <= samples.size(); start += window) {
        std::span<const float> part(samples.data() + start, window);
        double tone = testing::tone_power(part, 1000.0, config.sample_rate);
        bool clean = true;
        for (double other : { 500.0, 1500.0, 3000.0 })
            clean = clean && testing::tone_power(part, other, config.sample_rate) < tone / 100.0;
        ++windows;
        // A window counts when the tone is over a hundred times stronger than each of the other
        // frequencies and also above 0.015625, so faint noise cannot pass.
        toned += clean && tone > 0.25 * 0.25 / 4.0;
    }
    EXPECT_GE(toned * 2, windows) << toned << " of " << windows << " windows carry the tone";
}

} // namespace
} // namespace korvane
