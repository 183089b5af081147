// A stand-in for "opencode serve --port N --hostname 127.0.0.1", run as a real child process.
// It records how it was started, then answers the server routes the manager and its client use
// (health and sessions) on the given loopback port, with HTTP Basic authorization when
// OPENCODE_SERVER_PASSWORD is set, as the real server does. It ends by itself after
// FAKE_OPENCODE_LIFETIME seconds (default 120) or when its parent dies.
//
// FAKE_OPENCODE_RECORD   a file that receives {"argv", "cwd", "env", "fds"} as JSON at start
// FAKE_OPENCODE_MODE     serve (default) | exit-early (a stderr line, exit 3, no port) |
//                        ignore-term (SIGTERM ignored) | spawn-child (starts a "sleep" child
//                        and writes its pid into the record as "grandchild") | spawn-tool (the
//                        same "sleep" started by a shell child that waits for it, which SIGTERM
//                        ends and leaves the sleep behind) | unhealthy (503) | locked (OpenCode's
//                        words for a locked database on stderr, exit 1, no port)
// FAKE_OPENCODE_LOCKED_ONCE a marker file: the first server that finds it missing creates it and
//                        exits as the locked mode does
// FAKE_OPENCODE_CHILD_SCRIPT with spawn-child: the child runs this shell script instead of sleeping
// FAKE_OPENCODE_SESSIONS a JSON array of session records the server starts with
// FAKE_OPENCODE_SSE      a scripted global event stream (a file of tests/fakes/sse); "/ws" in it
//                        stands for the server's folder. It is served to every listener, then the
//                        connection stays open and silent
// FAKE_OPENCODE_PROMPTS  a file that receives one line per prompt_async: "<session> <body>"
// FAKE_OPENCODE_MESSAGES a JSON array the message route answers with (default [])
// FAKE_OPENCODE_DIE_ONCE a marker file: the first server that finds it missing creates it and
//                        dies (exit 9) right after serving the stream's first text delta
// FAKE_OPENCODE_DIE_CLEANLY with DIE_ONCE: the dying server first ends the stream's body in good
//                        order and stops answering, and exits a second later, so the client
//                        sees a finished body while the process still runs
// FAKE_OPENCODE_CALLS    a file that receives one line per prompt, abort and session deletion, in
//                        the order they arrive, from every server of the test: "prompt <session>",
//                        "abort <session>", "delete <session>"
// FAKE_OPENCODE_FLOOD    a marker file: once it exists, the server writes "flood line <n>" lines,
//                        16 MiB in all in 64 KiB writes, to its standard output, then "flood done"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sstream>

#include <dirent.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <unistd.h>

extern char **environ;

namespace {

std::string env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string base64(const std::string &in)
{
    static const char *table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int value = 0;
    int bits = -6;
    for (unsigned char c : in) {
        value = (value << 8) + c;
        bits += 8;
        while (bits >= 0) {
            out.push_back(table[(value >> bits) & 0x3F]);
            bits -= 6;
        }
    }
    if (bits > -6)
        out.push_back(table[((value << 8) >> (bits + 8)) & 0x3F]);
    while (out.size() % 4)
        out.push_back('=');
    return out;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void replaceAll(std::string &text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::vector<int> openDescriptors()
{
    // Every descriptor this process was started with, leaving out the listing's own.
    std::vector<int> fds;
    DIR *listing = opendir("/proc/self/fd");
    if (!listing)
        return fds;
    while (const dirent *entry = readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != dirfd(listing))
            fds.push_back(fd);
    }
    closedir(listing);
    return fds;
}

// A "sleep" child, or with `underATool` a shell child that runs "sleep" in the background and
// waits for it, as a tool the server runs starts work of its own.
pid_t spawnSleeper(bool underATool = false)
{
    pid_t pid = 0;
    char program[] = "/bin/sleep";
    char seconds[] = "300";
    char shell[] = "/bin/sh";
    char option[] = "-c";
    char script[] = "/bin/sleep 300 & wait";
    std::string own = env("FAKE_OPENCODE_CHILD_SCRIPT");
    char *argv[] = {program, seconds, nullptr};
    char *toolArgv[] = {shell, option, script, nullptr};
    char *ownArgv[] = {shell, option, own.data(), nullptr};
    char **chosen = underATool ? toolArgv : own.empty() ? argv : ownArgv;
    // In a process group of its own, so only a walk of the process tree finds it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int failed = posix_spawn(&pid, chosen[0], nullptr, &attributes, chosen, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed)
        return 0;
    if (!underATool)
        return pid;
    // The shell's own child, once it has started it.
    for (int tries = 0; tries < 500; ++tries) {
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        pid_t sleeper = 0;
        if (children >> sleeper && sleeper > 0)
            return sleeper;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<std::string> args(argv, argv + argc);
    int port = 0;
    for (size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--port")
            port = std::atoi(args[i + 1].c_str());
    const std::string mode = env("FAKE_OPENCODE_MODE").empty() ? "serve" : env("FAKE_OPENCODE_MODE");

    nlohmann::json record;
    record["argv"] = args;
    record["cwd"] = std::filesystem::current_path().string();
    record["fds"] = openDescriptors();
    nlohmann::json environment = nlohmann::json::object();
    for (char **entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string::npos)
            environment[text.substr(0, eq)] = text.substr(eq + 1);
    }
    record["env"] = environment;
    if (mode == "spawn-child" || mode == "spawn-tool")
        record["grandchild"] = spawnSleeper(mode == "spawn-tool");
    if (const std::string path = env("FAKE_OPENCODE_RECORD"); !path.empty()) {
        // A name of its own: servers started side by side never share the temporary file.
        const std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
        std::ofstream(temporary) << record.dump();
        std::error_code renamed;
        std::filesystem::rename(temporary, path, renamed);
    }

    std::cout << "fake opencode serve starting on port " << port << std::endl;
    std::cerr << "fake opencode: stderr line one\nfake opencode: stderr line two" << std::endl;
    if (mode == "exit-early") {
        std::cerr << "Error: fake failure before listening" << std::endl;
        return 3;
    }
    // OpenCode's exit on a workspace database another server holds locked, as it words it.
    const std::string lockedOnce = env("FAKE_OPENCODE_LOCKED_ONCE");
    if (mode == "locked" || (!lockedOnce.empty() && !std::filesystem::exists(lockedOnce))) {
        if (!lockedOnce.empty())
            std::ofstream(lockedOnce) << "locked\n";
        std::cerr << "Error: Unexpected error\n\ndatabase is locked" << std::endl;
        return 1;
    }
    if (mode == "ignore-term")
        std::signal(SIGTERM, SIG_IGN);

    const std::string password = env("OPENCODE_SERVER_PASSWORD");
    const std::string expectedAuthorization = password.empty() ? std::string() : "Basic " + base64("opencode:" + password);

    std::mutex mutex;
    nlohmann::json sessions = nlohmann::json::array();
    if (const std::string seeded = env("FAKE_OPENCODE_SESSIONS"); !seeded.empty())
        sessions = nlohmann::json::parse(seeded, nullptr, false);
    if (!sessions.is_array())
        sessions = nlohmann::json::array();
    int nextSession = 1;
    const std::string directory = record["cwd"];
    const auto recordCall = [&](const std::string &call) {
        if (const std::string path = env("FAKE_OPENCODE_CALLS"); !path.empty()) {
            const std::lock_guard lock(mutex);
            std::ofstream(path, std::ios::app) << call << '\n';
        }
    };

    httplib::Server server;
    // Set while a cleanly dying server goes down: it answers nothing of use any more, as a
    // process on its way out does on a connection the client kept open.
    std::atomic<bool> goingAway{false};
    server.set_pre_routing_handler([&](const httplib::Request &request, httplib::Response &response) {
        if (goingAway) {
            response.status = 503;
            response.set_content("going away", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!expectedAuthorization.empty() && request.get_header_value("Authorization") != expectedAuthorization) {
            response.status = 401;
            response.set_content(R"({"error":"unauthorized"})", "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/global/health", [&](const httplib::Request &, httplib::Response &response) {
        if (mode == "unhealthy") {
            response.status = 503;
            response.set_content("starting", "text/plain");
            return;
        }
        response.set_content(R"({"healthy":true,"version":"0.0.0-fake"})", "application/json");
    });
    const auto findSession = [&](const std::string &id) -> nlohmann::json * {
        for (auto &session : sessions)
            if (session.value("id", "") == id)
                return &session;
        return nullptr;
    };
    server.Post("/session", [&](const httplib::Request &, httplib::Response &response) {
        const std::lock_guard lock(mutex);
        const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count();
        nlohmann::json session = {{"id", "ses_fake" + std::to_string(nextSession++)},
                                  {"slug", "fake"},
                                  {"version", "0.0.0-fake"},
                                  {"projectID", "global"},
                                  {"directory", directory},
                                  {"title", "New session"},
                                  {"time", {{"created", now}, {"updated", now}}}};
        sessions.push_back(session);
        response.set_content(session.dump(), "application/json");
    });
    server.Get("/session", [&](const httplib::Request &, httplib::Response &response) {
        const std::lock_guard lock(mutex);
        response.set_content(sessions.dump(), "application/json");
    });
    server.Get(R"(/session/([^/]+))", [&](const httplib::Request &request, httplib::Response &response) {
        const std::lock_guard lock(mutex);
        if (const auto *session = findSession(request.matches[1])) {
            response.set_content(session->dump(), "application/json");
            return;
        }
        response.status = 404;
        response.set_content(R"({"name":"NotFoundError"})", "application/json");
    });
    server.Get(R"(/session/([^/]+)/message)", [&](const httplib::Request &, httplib::Response &response) {
        const std::string stored = env("FAKE_OPENCODE_MESSAGES");
        response.set_content(stored.empty() ? "[]" : stored, "application/json");
    });
    server.Post(R"(/session/([^/]+)/prompt_async)", [&](const httplib::Request &request, httplib::Response &response) {
        recordCall("prompt " + request.matches[1].str());
        if (const std::string path = env("FAKE_OPENCODE_PROMPTS"); !path.empty()) {
            const std::lock_guard lock(mutex);
            std::ofstream(path, std::ios::app) << request.matches[1].str() << ' ' << request.body << '\n';
        }
        response.status = 204;
    });
    server.Get("/global/event", [&](const httplib::Request &, httplib::Response &response) {
        std::string script = env("FAKE_OPENCODE_SSE").empty() ? std::string() : readFile(env("FAKE_OPENCODE_SSE"));
        replaceAll(script, "\"/ws\"", "\"" + directory + "\"");
        bool dies = false;
        if (const std::string marker = env("FAKE_OPENCODE_DIE_ONCE"); !marker.empty() && !std::filesystem::exists(marker)) {
            std::ofstream(marker) << "died\n";
            dies = true;
        }
        auto body = std::make_shared<std::string>(script);
        response.set_chunked_content_provider("text/event-stream", [body, dies, &server, &goingAway](size_t, httplib::DataSink &sink) {
            if (!body->empty()) {
                std::string chunk = std::exchange(*body, std::string());
                if (dies) {
                    // Up to and with the first text delta, then the process is gone.
                    const size_t delta = chunk.find("message.part.delta");
                    const size_t end = delta == std::string::npos ? chunk.size() : chunk.find("\n\n", delta) + 2;
                    sink.write(chunk.data(), end);
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    if (!env("FAKE_OPENCODE_DIE_CLEANLY").empty()) {
                        goingAway = true;
                        std::thread([&server] {
                            server.stop();
                            std::this_thread::sleep_for(std::chrono::seconds(1));
                            _exit(9);
                        }).detach();
                        sink.done();
                        return true;
                    }
                    _exit(9);
                }
                return sink.write(chunk.data(), chunk.size());
            }
            for (int tick = 0; tick < 100 && server.is_running() && sink.is_writable(); ++tick)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return server.is_running() && sink.is_writable();
        });
    });
    server.Post(R"(/session/([^/]+)/abort)", [&](const httplib::Request &request, httplib::Response &response) {
        recordCall("abort " + request.matches[1].str());
        response.set_content("true", "application/json");
    });
    server.Delete(R"(/session/([^/]+))", [&](const httplib::Request &request, httplib::Response &response) {
        recordCall("delete " + request.matches[1].str());
        const std::lock_guard lock(mutex);
        for (auto it = sessions.begin(); it != sessions.end(); ++it)
            if (it->value("id", "") == request.matches[1].str()) {
                sessions.erase(it);
                break;
            }
        response.set_content("true", "application/json");
    });

    if (const std::string marker = env("FAKE_OPENCODE_FLOOD"); !marker.empty()) {
        std::thread([marker] {
            while (!std::filesystem::exists(marker))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::string chunk;
            for (int line = 0; line < 16 * 1024 * 1024 / 32; ++line) {
                char text[40];
                std::snprintf(text, sizeof text, "flood line %07d ............\n", line); // 32 bytes
                chunk += text;
                if (chunk.size() >= 64 * 1024) {
                    (void)::write(STDOUT_FILENO, chunk.data(), chunk.size());
                    chunk.clear();
                }
            }
            chunk += "flood done\n";
            (void)::write(STDOUT_FILENO, chunk.data(), chunk.size());
        }).detach();
    }

    const int lifetime = env("FAKE_OPENCODE_LIFETIME").empty() ? 120 : std::atoi(env("FAKE_OPENCODE_LIFETIME").c_str());
    std::thread([&server, lifetime] {
        std::this_thread::sleep_for(std::chrono::seconds(lifetime));
        server.stop();
    }).detach();
    if (!server.listen("127.0.0.1", port)) {
        std::cerr << "fake opencode: cannot listen on port " << port << std::endl;
        return 4;
    }
    return 0;
}
