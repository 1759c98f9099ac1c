// uploadBatch, and the HTTP client's GET, against a scripted HTTP server on
// loopback: the request bytes, redirects, and how replies turn into results or
// errors.
// The server uses POSIX sockets, so CMake builds this file only on POSIX
// systems; Windows runs the end-to-end suite instead.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_env.h"
#include "http_client.h"
#include "multipart.h"
#include "stop_signal.h"
#include "temp_dir.h"
#include "upload.h"

namespace {

using Clock = std::chrono::steady_clock;

// A socket listening on a free port of 127.0.0.1, that port in `port`.
int listenOnLoopback(int backlog, int& port) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "cannot listen on loopback";
  }
  port = ntohs(addr.sin_port);
  return listener;
}

// Answers each request on its own connection with the script's bytes, then
// closes it. It stops when destroyed, and after ten seconds in any case.
class LoopbackServer {
 public:
  using Script = std::function<std::string(size_t index, const std::string& request)>;

  explicit LoopbackServer(Script script) : script_(std::move(script)) {
    listener_ = listenOnLoopback(16, port_);
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::string url(const std::string& pathAndQuery, const std::string& userInfo = "") const {
    return "http://" + userInfo + "127.0.0.1:" + std::to_string(port_) + pathAndQuery;
  }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  bool waitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }

  // Reads one request: the header block and a body of its Content-Length.
  std::string readRequest(int fd) {
    std::string in;
    size_t want = std::string::npos;
    char buf[65536];
    while (in.size() < want && waitReadable(fd, 2000)) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      size_t end = in.find("\r\n\r\n");
      if (want == std::string::npos && end != std::string::npos) {
        size_t length = 0;
        size_t at = in.find("\r\nContent-Length: ");
        if (at != std::string::npos && at < end) length = std::stoul(in.substr(at + 18));
        want = end + 4 + length;
      }
    }
    return in;
  }

  void serve() {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!stop_ && Clock::now() < deadline) {
      if (!waitReadable(listener_, 50)) continue;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      std::string request = readRequest(fd);
      size_t index;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        index = requests_.size();
        requests_.push_back(request);
      }
      std::string reply = script_(index, request);
      for (size_t sent = 0; sent < reply.size();) {
        ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(fd);
    }
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

std::string reply(int status, const std::string& body, const std::string& headers = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " Scripted\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

const std::string kStored = R"({"nickname":"Nick","results":[{"file":"x","status":"stored"}]})";
const std::string kSteamID = "76561198000000001";

std::string bodyOf(const std::string& request) {
  size_t end = request.find("\r\n\r\n");
  return end == std::string::npos ? "" : request.substr(end + 4);
}

std::string userAgent() {
  return std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = tmp_.file("profile1/saves/history/one.run");
    std::ofstream(run_, std::ios::binary) << "run\r\nbytes\0";
  }
  Result<UploadReply> upload(const std::string& endpoint) {
    return uploadBatch(client_, parseURL(endpoint), kSteamID, "Nick", {run_});
  }

  TempDir tmp_;
  std::string run_;
  // Keeps a fault from hanging the suite; no test waits for these.
  static constexpr ExchangeLimits kLimits{.connectTimeout = 2 * kSecond,
                                          .exchangeTimeout = 5 * kSecond};
  // No proxy variables: every request goes straight to loopback.
  Env env_;
  HTTPClient client_{lookupIn(env_), kLimits};
};

TEST_F(UploadTest, SendsTheRequestByteForByte) {
  LoopbackServer server([](size_t, const std::string&) { return reply(200, kStored); });
  Result<UploadReply> result = upload(server.url("/api/upload?v=1", "us%40er:p%3Ass@"));
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->nickname, "Nick");
  ASSERT_EQ(result->results.size(), 1u);
  EXPECT_EQ(result->results[0].path, run_);
  EXPECT_EQ(result->results[0].status, "stored");
  EXPECT_EQ(result->results[0].reason, "");

  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  size_t at = requests[0].find("boundary=");
  ASSERT_NE(at, std::string::npos);
  std::string boundary = requests[0].substr(at + 9, 60);
  Result<MultipartBody> streamed = MultipartBody::open(boundary, kSteamID, "Nick", {run_});
  ASSERT_TRUE(streamed.ok());
  std::string bytes(static_cast<size_t>(streamed->size()), '\0');
  Result<size_t> read = streamed->read(bytes.data(), bytes.size());
  ASSERT_TRUE(read.ok() && *read == bytes.size());
  const std::string* body = &bytes;
  EXPECT_EQ(requests[0],
            "POST /api/upload?v=1 HTTP/1.1\r\n"
            "Host: " +
                server.hostPort() +
                "\r\n"
                "User-Agent: " +
                userAgent() +
                "\r\n"
                "Content-Length: " +
                std::to_string(body->size()) +
                "\r\n"
                "Authorization: Basic dXNAZXI6cDpzcw==\r\n"
                "Content-Type: multipart/form-data; boundary=" +
                boundary +
                "\r\n"
                "Accept-Encoding: gzip\r\n"
                "\r\n" +
                *body);
}

TEST_F(UploadTest, RedirectsChangeMethodByCode) {
  struct Case {
    int code;
    bool post;
  };
  for (Case c : {Case{301, false}, {302, false}, {303, false}, {307, true}, {308, true}}) {
    LoopbackServer server([&](size_t index, const std::string&) {
      return index == 0 ? reply(c.code, "moved", "Location: next?page=2\r\n") : reply(200, kStored);
    });
    Result<UploadReply> result = upload(server.url("/api/upload", "us%40er:p%3Ass@"));
    ASSERT_TRUE(result.ok()) << c.code << ": " << result.error().message();
    std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << c.code;
    std::string boundary = requests[0].substr(requests[0].find("boundary=") + 9, 60);
    // The first request's headers go along, the Referer without credentials.
    std::string common = "Host: " + server.hostPort() + "\r\nUser-Agent: " + userAgent() + "\r\n";
    std::string rest =
        "Authorization: Basic dXNAZXI6cDpzcw==\r\n"
        "Content-Type: multipart/form-data; boundary=" +
        boundary +
        "\r\n"
        "Referer: " +
        server.url("/api/upload") +
        "\r\n"
        "Accept-Encoding: gzip\r\n\r\n";
    std::string firstBody = bodyOf(requests[0]);
    if (c.post) {
      EXPECT_EQ(requests[1], "POST /api/next?page=2 HTTP/1.1\r\n" + common + "Content-Length: " +
                                 std::to_string(firstBody.size()) + "\r\n" + rest + firstBody)
          << c.code;
    } else {
      EXPECT_EQ(requests[1], "GET /api/next?page=2 HTTP/1.1\r\n" + common + rest) << c.code;
    }
  }
}

TEST_F(UploadTest, CredentialsStayWithTheEndpointsHost) {
  LoopbackServer server([&](size_t index, const std::string&) {
    return index == 0 ? reply(307, "",
                              "Location: http://localhost:" + std::to_string(server.port()) +
                                  "/elsewhere\r\n")
                      : reply(200, kStored);
  });
  Result<UploadReply> result = upload(server.url("/api/upload", "user:secret@"));
  ASSERT_TRUE(result.ok()) << result.error().message();
  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("\r\nAuthorization: Basic "), std::string::npos);
  EXPECT_EQ(requests[1].find("\r\nAuthorization:"), std::string::npos) << requests[1];
  EXPECT_NE(requests[1].find("\r\nReferer: " + server.url("/api/upload") + "\r\n"),
            std::string::npos);
}

TEST_F(UploadTest, FollowsTenRedirectsAndRefusesTheEleventh) {
  for (int redirects : {10, 11}) {
    LoopbackServer server([&](size_t index, const std::string&) {
      if (static_cast<int>(index) == redirects) return reply(200, kStored);
      return reply(302, "", "Location: /hop" + std::to_string(index + 1) + "\r\n");
    });
    Result<UploadReply> result = upload(server.url("/hop0", "me:secret@"));
    if (redirects == 10) {
      EXPECT_TRUE(result.ok()) << result.error().message();
      EXPECT_EQ(server.requests().size(), 11u);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message(),
                "Post \"" + server.url("/hop10", "me:***@") + "\": stopped after 10 redirects");
      EXPECT_EQ(server.requests().size(), 11u);
    }
  }
}

TEST_F(UploadTest, RepliesThatAreNotResults) {
  struct Case {
    std::string reply;
    std::string want;
  };
  const std::vector<Case> cases = {
      {reply(201, kStored), "server said 201: " + kStored},
      {reply(500, " \t\r\n down for maintenance\n\u00a0"), "server said 500: down for maintenance"},
      // A redirect without a Location is the final reply.
      {reply(302, "nowhere"), "server said 302: nowhere"},
      {reply(200, ""), "unexpected end of JSON input"},
      {reply(200, R"({"results":[]})"), "server returned 0 result(s) for 1 file(s) uploaded"},
      // Entries past the batch are not kept, but counted.
      {reply(200, R"({"results":[{},{},{}]})"),
       "server returned 3 result(s) for 1 file(s) uploaded"},
      // A body cut short by a closed connection is what arrived of it.
      {"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"results\":[",
       "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    LoopbackServer server([&](size_t, const std::string&) { return c.reply; });
    Result<UploadReply> result = upload(server.url("/up"));
    ASSERT_FALSE(result.ok()) << c.want;
    EXPECT_EQ(result.error().message(), c.want);
  }
}

TEST_F(UploadTest, CutAfterACompleteValueStillSucceeds) {
  LoopbackServer server([](size_t, const std::string&) {
    return "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + kStored;
  });
  Result<UploadReply> result = upload(server.url("/up"));
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->results[0].status, "stored");
}

TEST_F(UploadTest, GzipReplyIsDecompressed) {
  const std::string zipped(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\xca\xcb\x4c\xce\xce\x4b\xcc\x4d\x55\xb2"
      "\x52\xaa\xca\x2c\x28\x48\x4d\x51\xd2\x51\x2a\x4a\x2d\x2e\xcd\x29\x29\x56\xb2\x8a\xae\x56"
      "\x2a\x2e\x49\x2c\x29\x05\x32\x81\x8c\xfc\x22\xa0\x6c\x6d\x6c\x2d\x00\x4a\x01\xf9\x96\x35"
      "\x00\x00\x00",
      69);
  LoopbackServer server(
      [&](size_t, const std::string&) { return reply(200, zipped, "Content-Encoding: gzip\r\n"); });
  Result<UploadReply> result = upload(server.url("/up"));
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->nickname, "zipped");
  EXPECT_EQ(result->results[0].status, "stored");
}

TEST_F(UploadTest, FailedExchangeNamesTheURLWithoutPassword) {
  int port;
  {
    // A port that was free a moment ago refuses the connection.
    LoopbackServer closed([](size_t, const std::string&) { return std::string(); });
    port = closed.port();
  }
  std::string url = "http://me:secret@127.0.0.1:" + std::to_string(port) + "/x";
  Result<UploadReply> result = upload(url);
  ASSERT_FALSE(result.ok());
  std::string prefix = "Post \"http://me:***@127.0.0.1:" + std::to_string(port) + "/x\": ";
  EXPECT_EQ(result.error().message().substr(0, prefix.size()), prefix) << result.error().message();
  EXPECT_GT(result.error().message().size(), prefix.size());
  EXPECT_EQ(result.error().message().find("secret"), std::string::npos);
}

TEST_F(UploadTest, EndpointFaultsAfterTheFilesAreRead) {
  EXPECT_EQ(upload("ftp://me:secret@h/x").error().message(),
            "Post \"ftp://me:***@h/x\": unsupported protocol scheme \"ftp\"");
  // The URI syntax sets no upper bound for a port; libcurl refuses it.
  std::string tooHigh = upload("http://me:secret@h:99999/x").error().message();
  EXPECT_TRUE(tooHigh.starts_with("Post \"http://me:***@h:99999/x\": ")) << tooHigh;
  EXPECT_EQ(tooHigh.find("secret"), std::string::npos) << tooHigh;

  // A file that cannot be read wins over a bad endpoint: nothing is sent.
  std::string missing = (tmp_.path() / "gone.run").string();
  Result<UploadReply> result =
      uploadBatch(client_, parseURL("ftp://h/x"), kSteamID, "", {run_, missing});
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message().find(missing), std::string::npos) << result.error().message();
  EXPECT_EQ(result.error().message().find("ftp"), std::string::npos);
}

// A port that takes connections and reads nothing: a server that never answers.
class SilentListener {
 public:
  SilentListener() { listener_ = listenOnLoopback(4, port_); }
  ~SilentListener() { ::close(listener_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
};

// Bytes 0, 1, ... 250, 0, 1, ...: a body whose every piece tells where it belongs.
std::string patterned(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

class GetTest : public ::testing::Test {
 protected:
  // The sink keeps what it is handed, and how many pieces.
  Status get(const std::string& url, int64_t maxBytes = 1 << 20) {
    return client_.get(parseURL(url).value(), maxBytes, [this](std::string_view piece) {
      ++pieces_;
      received_.append(piece);
      return Status();
    });
  }

  std::string received_;
  int pieces_ = 0;
  static constexpr ExchangeLimits kLimits{.connectTimeout = 2 * kSecond,
                                          .exchangeTimeout = 5 * kSecond};
  Env env_;
  HTTPClient client_{lookupIn(env_), kLimits};
};

TEST_F(GetTest, HandsTheBodyAsServedToTheSink) {
  // Past libcurl's write buffer, so that it comes in pieces; gzip is not undone.
  const std::string body = patterned(size_t{300} * 1024);
  for (const std::string& headers : {std::string(), std::string("Content-Encoding: gzip\r\n")}) {
    received_.clear();
    pieces_ = 0;
    LoopbackServer server([&](size_t, const std::string&) { return reply(200, body, headers); });
    Status got = get(server.url("/razuviz/update.json?v=2", "me:secret@"));
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_TRUE(received_ == body) << received_.size() << " bytes";
    EXPECT_GT(pieces_, 1);
    std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              "GET /razuviz/update.json?v=2 HTTP/1.1\r\n"
              "Host: " +
                  server.hostPort() +
                  "\r\n"
                  "User-Agent: " +
                  userAgent() +
                  "\r\n"
                  "Authorization: Basic bWU6c2VjcmV0\r\n"
                  "Accept-Encoding: identity\r\n\r\n");
  }
}

TEST_F(GetTest, FollowsRedirectsWithAGetAndHandsOnlyTheLastBody) {
  for (int code : {301, 302, 303, 307, 308}) {
    received_.clear();
    LoopbackServer server([&](size_t index, const std::string&) {
      return index == 0 ? reply(code, "moved", "Location: /mirror/update.json\r\n")
                        : reply(200, "the feed");
    });
    Status got = get(server.url("/update.json"));
    ASSERT_TRUE(got.ok()) << code << ": " << got.error().message();
    EXPECT_EQ(received_, "the feed") << code;
    std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << code;
    EXPECT_TRUE(requests[1].starts_with("GET /mirror/update.json HTTP/1.1\r\n")) << requests[1];
    EXPECT_NE(requests[1].find("\r\nReferer: " + server.url("/update.json") + "\r\n"),
              std::string::npos)
        << requests[1];
  }
}

TEST_F(GetTest, RepliesOtherThanTheResourceFailNamingTheStep) {
  struct Case {
    std::string reply, want;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!", "404 Not Found"},
      // Without a reason phrase, the usual one.
      {"HTTP/1.1 503\r\nContent-Length: 0\r\n\r\n", "503 Service Unavailable"},
      // The server's reason only when it is short, printable text.
      {"HTTP/1.1 404 \x1b[2Jgone\r\nContent-Length: 0\r\n\r\n", "404 Not Found"},
      {"HTTP/1.1 410 " + std::string(65, 'x') + "\r\nContent-Length: 0\r\n\r\n", "410 Gone"},
      {"HTTP/1.1 418 " + std::string(65, 'x') + "\r\nContent-Length: 0\r\n\r\n", "418"},
      {reply(204, ""), "204 Scripted"},
      // A redirect without a Location is the answer.
      {reply(302, "nowhere"), "302 Scripted"},
  };
  for (const Case& c : cases) {
    received_.clear();
    LoopbackServer server([&](size_t, const std::string&) { return c.reply; });
    Status got = get(server.url("/feed", "me:secret@"));
    ASSERT_FALSE(got.ok()) << c.want;
    EXPECT_EQ(got.error().message(), "Get \"" + server.url("/feed", "me:***@") + "\": " + c.want);
    EXPECT_EQ(received_, "") << c.want;
  }
}

TEST_F(GetTest, StopsReadingPastMaxBytes) {
  // The whole reply is far past the limit; the sink never holds more than it.
  const std::string body = patterned(4 << 20);
  for (int64_t maxBytes : {int64_t{0}, int64_t{1000}, int64_t{64} * 1024}) {
    received_.clear();
    LoopbackServer server([&](size_t, const std::string&) { return reply(200, body); });
    Status got = get(server.url("/big"), maxBytes);
    ASSERT_FALSE(got.ok()) << maxBytes;
    EXPECT_EQ(got.error().message(), "Get \"" + server.url("/big") + "\": more than " +
                                         std::to_string(maxBytes) + " bytes");
    EXPECT_LE(static_cast<int64_t>(received_.size()), maxBytes);
    EXPECT_EQ(received_, body.substr(0, received_.size()));
  }
  // Exactly the limit is a whole body.
  received_.clear();
  LoopbackServer server(
      [&](size_t, const std::string&) { return reply(200, body.substr(0, 1000)); });
  Status got = get(server.url("/big"), 1000);
  EXPECT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(received_.size(), 1000u);
}

TEST_F(GetTest, ABodyCutShortFails) {
  LoopbackServer server([](size_t, const std::string&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"version\":");
  });
  Status got = get(server.url("/feed"));
  ASSERT_FALSE(got.ok());
  std::string prefix = "Get \"" + server.url("/feed") + "\": ";
  EXPECT_TRUE(got.error().message().starts_with(prefix)) << got.error().message();
  EXPECT_GT(got.error().message().size(), prefix.size());
}

TEST_F(GetTest, TheSinksErrorEndsTheExchange) {
  LoopbackServer server([](size_t, const std::string&) { return reply(200, patterned(1 << 20)); });
  int calls = 0;
  Status got = client_.get(parseURL(server.url("/feed")).value(), 1 << 20, [&](std::string_view) {
    ++calls;
    return Status(Error("disk full"));
  });
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "Get \"" + server.url("/feed") + "\": disk full");
  EXPECT_EQ(calls, 1);
}

TEST_F(GetTest, AServerThatNeverAnswersTimesOut) {
  SilentListener silent;
  HTTPClient client(lookupIn(env_), {.connectTimeout = kSecond, .exchangeTimeout = kSecond / 4});
  auto start = Clock::now();
  Status got = client.get(parseURL(silent.url("/feed")).value(), 1024,
                          [](std::string_view) { return Status(Error("no body expected")); });
  ASSERT_FALSE(got.ok());
  std::string prefix = "Get \"" + silent.url("/feed") + "\": ";
  EXPECT_TRUE(got.error().message().starts_with(prefix + "Operation timed out"))
      << got.error().message();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

TEST_F(GetTest, AStopAbandonsTheExchange) {
  SilentListener silent;
  StopSignal stop;
  HTTPClient client(lookupIn(env_), kLimits, &stop);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request();
  });
  Status got = client.get(parseURL(silent.url("/feed")).value(), 1024,
                          [](std::string_view) { return Status(); });
  stopper.join();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "Get \"" + silent.url("/feed") + "\": Callback aborted");
}

}  // namespace
