/*
 * Answers HTTP requests for a running session. A handler checks the request on its connection's
 * thread, then passes a function holding copies of the arguments to on_session(), which has the
 * work queue run it and waits for the result. The api() wrapper turns that result, or an ApiError
 * thrown on the way, into a JSON answer; pictures, page files and the event stream write their
 * own. The calls go in order: bind(), start(), which sets the session before any handler can run,
 * then stop().
 */
#include "panelsim/serve/http_api.h"

#include <httplib.h>

#include <charconv>
#include <thread>

#include "panelsim/web/access_token.h"
#include "panelsim/web/api_error.h"
#include "panelsim/web/bounded_server.h"
#include "panelsim/serve/page_files.h"

namespace panelsim::serve {
namespace {

constexpr const char* kJson = "application/json";

void answer_error(httplib::Response& res, const ApiError& error) {
  res.status = error.status();
  res.set_content(error.body(), kJson);
}

// The query parameter `name` as a whole number up to `max`, or `fallback` when absent.
uint64_t query_number(const httplib::Request& req, const char* name, uint64_t fallback, uint64_t max) {
  if (!req.has_param(name)) return fallback;
  const std::string text = req.get_param_value(name);
  uint64_t value = 0;
  // The number must fill the whole text: "12x" stops at the x, "-1" and "+5" do not parse as
  // unsigned, and a value past 64 bits sets the error. All are refused with 400, as is a value
  // above `max`.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max) {
    throw ApiError(400, std::string(name) + " takes a whole number from 0 to " + std::to_string(max) + ", not \"" +
                            text.substr(0, 40) + "\"",
                   name);
  }
  return value;
}

nlohmann::json body_object(const httplib::Request& req) {
  nlohmann::json body;
  try {
    // An empty body counts as {}, so a POST whose fields are all optional, such as running a
    // macro, can be sent without one.
    body = nlohmann::json::parse(req.body.empty() ? std::string("{}") : req.body);
  } catch (const nlohmann::json::parse_error& error) {
    throw ApiError(400, std::string("the body is no JSON: ") + error.what());
  }
  // Arrays, strings and numbers are valid JSON too, but the callers look fields up by key.
  if (!body.is_object()) throw ApiError(400, "the body must be a JSON object");
  return body;
}

// The query parameter `name` as true or false; false when absent.
bool query_flag(const httplib::Request& req, const char* name) {
  if (!req.has_param(name)) return false;
  // Only the two exact words are taken: "1", "TRUE" or an empty value is answered 400 instead of
  // passing as false.
  const std::string text = req.get_param_value(name);
  if (text == "true") return true;
  if (text == "false") return false;
  throw ApiError(400, std::string(name) + " takes true or false, not \"" + text.substr(0, 40) + "\"", name);
}

// The number that a route's pattern matched (digits only), or 0 when it does not fit.
uint64_t path_number(const std::string& digits) {
  // The patterns admit any number of digits, so 99999999999999999999 (20 nines) matches yet
  // exceeds 64 bits and gives 0. Fault rule ids start at 1, so 0 can stand for "no such rule"
  // there.
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size() ? value : 0;
}

std::string string_field(const nlohmann::json& body, const char* field) {
  const auto it = body.find(field);
  if (it == body.end()) throw ApiError(400, std::string("the body needs \"") + field + "\"", field);
  if (!it->is_string()) throw ApiError(400, std::string("\"") + field + "\" must be a string", field);
  return it->get<std::string>();
}

}  // namespace

// What the handlers share. They capture `this`, so the object must stay in place until the
// listener has been joined; HttpApi holds it by pointer for that. The work queue and the hub are
// references and must outlive it. `session_` is null until start().
struct HttpApi::Server {
  WorkQueue& work;
  LiveSession* session_ = nullptr;
  EventHub& hub;
  std::string token;
  HttpLimits limits;
  BoundedServer http;
  std::thread listener;

  Server(WorkQueue& w, EventHub& h, std::string t, HttpLimits l)
      : work(w), hub(h), token(std::move(t)), limits(l), http(l.connections) {}
  // Read on the session thread only (in the functions handed to on_session), and for the
  // screen's PNG, which it guards itself.
  LiveSession& session() { return *session_; }

  // A JSON answer from `make` (run on the session thread unless it says otherwise).
  template <class Make>
  httplib::Server::Handler api(Make make) {
    // The handler keeps its own copy of `make`, since it runs long after routes() has returned.
    // Bytes that are not valid UTF-8 are replaced in the dump, where the default would throw. Only
    // ApiError is caught here; any other exception goes on to the exception handler and becomes a
    // 500.
    return [this, make](const httplib::Request& req, httplib::Response& res) {
      try {
        res.set_content(make(req).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kJson);
      } catch (const ApiError& error) {
        answer_error(res, error);
      }
    };
  }
  template <class Function>
  auto on_session(Function function) -> decltype(function()) {
    // Blocks the connection's thread until the answer is there. The return type follows
    // `function`, so the same helper yields JSON for the API and an EventClient pointer for the
    // stream.
    return work.call(function, limits.patience);
  }

  // The token on every /api/ request, and on a POST no Origin or this server's own.
  httplib::Server::HandlerResponse check_access(const httplib::Request& req, httplib::Response& res) {
    // Unhandled lets the routing go on. The page's own files lie outside /api/ and need no token,
    // so a browser can load them first.
    if (req.path.rfind("/api/", 0) != 0) return httplib::Server::HandlerResponse::Unhandled;
    // The query form serves requests that cannot carry a header of their own, such as a browser's
    // EventSource or an image's address. The header wins when both are given.
    std::string given = req.get_header_value("X-Panel-Token");
    if (given.empty()) given = req.get_param_value("token");
    if (!same_token(given, token)) {
      answer_error(res, ApiError(403, "the request needs the session's token (X-Panel-Token or ?token=)", "token"));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.has_header("Origin") &&
        req.get_header_value("Origin") != "http://" + req.get_header_value("Host")) {
      answer_error(res, ApiError(403, "a request from another origin (" + req.get_header_value("Origin").substr(0, 80) +
                                          ") may not change the session",
                                 "Origin"));
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  // Registers every handler; start() calls it once, before the listener thread begins to serve.
  void routes() {
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return check_access(req, res);
    });
    http.Get("/api/state", api([this](const httplib::Request&) { return on_session([this] { return session().state(); }); }));
    http.Get("/api/summary",
             api([this](const httplib::Request&) { return on_session([this] { return session().summary(); }); }));
    http.Get("/api/registers", api([this](const httplib::Request& req) {
      if (!req.has_param("area")) throw ApiError(400, "name the area: ?area=NAME&index=N&count=N", "area");
      const std::string area = req.get_param_value("area");
      const uint64_t index = query_number(req, "index", 0, UINT32_MAX);
      // Only the form is checked on this thread: the index fits 32 bits and one request asks for
      // at most 4096 elements.
      const uint64_t count = query_number(req, "count", 1, 4096);
      return on_session([this, area, index, count] { return session().registers(area, index, count); });
    }));
    http.Get("/api/trend", api([this](const httplib::Request& req) {
      if (!req.has_param("area")) throw ApiError(400, "name the area: ?area=NAME&index=N", "area");
      const std::string area = req.get_param_value("area");
      const uint64_t index = query_number(req, "index", 0, UINT32_MAX);
      return on_session([this, area, index] { return session().trend(area, index); });
    }));
    http.Post("/api/registers", api([this](const httplib::Request& req) {
      const std::string set = string_field(body_object(req), "set");
      // A browser sends its page's Origin (check_access let only the server's own through); a script, none.
      const WriteSource source = req.has_header("Origin") ? WriteSource::kPage : WriteSource::kApi;
      return on_session([this, set, source] { return session().write(set, source); });
    }));
    http.Post(R"(/api/macros/([^/]+)/run)", api([this](const httplib::Request& req) {
      // Copied into a string, because the match only points into the request's path.
      const std::string macro = req.matches[1];
      const nlohmann::json body = body_object(req);
      int64_t arg = 0;
      // Without "arg" the macro runs with 0. The parser stores 5 as unsigned and -5 as signed, and
      // both count as integers; 3.0 is a float and is refused.
      if (const auto it = body.find("arg"); it != body.end()) {
        if (!it->is_number_integer()) throw ApiError(400, "\"arg\" must be a whole number", "arg");
        // Above INT64_MAX as itself, not wrapped round to a negative that may fit: run() refuses it.
        arg = it->is_number_unsigned() && it->get<uint64_t>() > uint64_t{INT64_MAX} ? INT64_MAX : it->get<int64_t>();
      }
      return on_session([this, macro, arg] { return session().run(macro, arg); });
    }));
    http.Post("/api/can", api([this](const httplib::Request& req) {
      const std::string frame = string_field(body_object(req), "frame");
      return on_session([this, frame] { return session().inject_can(frame); });
    }));
    http.Get("/api/requests", api([this](const httplib::Request& req) {
      const auto last = static_cast<size_t>(query_number(req, "last", 100, 1000));
      return on_session([this, last] { return session().requests(last); });
    }));
    http.Get("/api/requests/page", api([this](const httplib::Request& req) {
      // A parameter that is absent leaves its filter text empty.
      RequestFilter filter;
      filter.macro = req.get_param_value("macro");
      filter.command = req.get_param_value("command");
      filter.failed_only = query_flag(req, "failed");
      const auto page = static_cast<uint32_t>(query_number(req, "page", 1, UINT32_MAX));
      const auto size = static_cast<size_t>(query_number(req, "size", 100, 1000));
      // query_number() admits 0, so the lower bound of 1 is checked here for both.
      if (page == 0) throw ApiError(400, "page counts from 1 (the newest)", "page");
      if (size == 0) throw ApiError(400, "size takes a whole number from 1 to 1000", "size");
      return on_session([this, filter, page, size] { return session().requests_page(filter, page, size); });
    }));
    // The frame history is read without the session thread, as the screen is.
    http.Get("/api/frames", api([this](const httplib::Request&) { return session().frame_history().json(); }));
    // Not wrapped in api(), since the answer is a picture; an empty string from the history means
    // the frame is not there, and the 404 is written by hand.
    http.Get(R"(/api/frames/(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
      const uint64_t id = path_number(req.matches[1]);
      const std::string png = session().frame_history().png(id);
      if (png.empty()) {
        return answer_error(res, ApiError(404, "frame " + std::string(req.matches[1]).substr(0, 20) +
                                                   " is not kept: the history keeps the last " +
                                                   std::to_string(FrameHistory::kPerMacro) + " of each macro",
                                          "id"));
      }
      res.set_header("Cache-Control", "private, max-age=86400, immutable");  // a kept frame never changes
      res.set_content(png, "image/png");
    });
    http.Get("/api/faults", api([this](const httplib::Request&) { return on_session([this] { return session().faults(); }); }));
    http.Post("/api/faults", api([this](const httplib::Request& req) {
      const std::string rule = string_field(body_object(req), "rule");
      return on_session([this, rule] { return session().add_fault(rule); });
    }));
    http.Post("/api/faults/reset",
              api([this](const httplib::Request&) { return on_session([this] { return session().reset_faults(); }); }));
    http.Delete(R"(/api/faults/(\d+))", api([this](const httplib::Request& req) {
      const uint64_t id = path_number(req.matches[1]);
      if (id == 0) throw FaultRules::unknown(std::string(req.matches[1]).substr(0, 24));  // 0, or past 64 bits
      return on_session([this, id] { return session().remove_fault(id); });
    }));
    http.Get("/api/clock", api([this](const httplib::Request&) { return on_session([this] { return session().clock(); }); }));
    http.Post("/api/clock", api([this](const httplib::Request& req) {
      // Parsed before anything is queued, so a body that is refused takes none of the session
      // thread's time.
      const ClockChange change = parse_clock_change(body_object(req));
      return on_session([this, change] { return session().change_clock(change); });
    }));
    http.Get("/api/screen.png", [this](const httplib::Request&, httplib::Response& res) {
      const std::string png = session().screen_png();  // encoded here, from the pixels of the last render
      if (png.empty()) return answer_error(res, ApiError(503, "the screen could not be encoded"));
      // The same path shows a different picture after each render, so no cache may keep it, unlike
      // the numbered frames.
      res.set_header("Cache-Control", "no-store");
      res.set_content(png, "image/png");
    });
    http.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) { events(res); });
    // The pattern allows a single segment: "/" and "/app.js" reach this handler, while an unknown
    // "/api/x" has a second slash and falls through to the error handler's 404.
    http.Get(R"(/([A-Za-z0-9_.-]*))", [](const httplib::Request& req, httplib::Response& res) {
      const PageFile* file = find_page_file(req.path);
      if (file == nullptr) return answer_error(res, ApiError(404, "no such path: " + req.path.substr(0, 200)));
      res.set_content(reinterpret_cast<const char*>(file->bytes), file->size, content_type_of(req.path));
    });
    // What no route answered (404), a body over the limit (413), a request httplib could not
    // read (400): the one error form, unless a handler wrote its own.
    http.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& req, httplib::Response& res) {
      // httplib calls this for every error status, including those the handlers set themselves.
      // Without the check, a 404 such as "there is no fault rule 7" would be overwritten with "no
      // such path".
      if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
      std::string message;
      switch (res.status) {
        case 404: message = "no such path: " + req.method + " " + req.path.substr(0, 200); break;
        // The default limit of 65536 bytes reads as 64 KiB; the division rounds down.
        case 413: message = "the body is too large: at most " + std::to_string(limits.max_body_bytes / 1024) + " KiB"; break;
        default: message = "the request could not be served (status " + std::to_string(res.status) + ")";
      }
      res.set_content(ApiError(res.status, message).body(), kJson);
      return httplib::Server::HandlerResponse::Handled;
    }));
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr thrown) {
      std::string message = "the server failed";
      try {
        // Rethrown only to reach its text; something that is not a std::exception keeps the plain
        // message. The body written below also makes the error handler leave this answer alone.
        if (thrown) std::rethrow_exception(thrown);
      } catch (const std::exception& error) {
        message += std::string(": ") + error.what();
      } catch (...) {
      }
      answer_error(res, ApiError(500, message));
    });
  }

  // Joins on the session thread, then streams on the connection's own thread, which stays taken as
  // long as the stream is open. Refusals come before the provider is set, while the status can
  // still be chosen. Both callbacks share ownership of the client, and the last one tells the hub
  // that it has left, however the stream ended.
  void events(httplib::Response& res) {
    std::shared_ptr<EventClient> client;
    try {
      client = on_session([this] { return session().join_events(); });
    } catch (const ApiError& error) {
      return answer_error(res, error);
    }
    if (client == nullptr) return answer_error(res, ApiError(503, "too many event streams are open"));
    res.set_header("Cache-Control", "no-store");
    const auto quiet = limits.stream_quiet;
    // httplib calls the provider again and again until done() is called or it returns false. Each
    // call waits at most `quiet` for one event and writes one piece.
    res.set_chunked_content_provider(
        "text/event-stream",
        [client, quiet](size_t, httplib::DataSink& sink) {
          std::string text;
          switch (client->next(quiet, &text)) {
            case EventClient::Next::kEvent: return sink.write(text.data(), text.size());
            // A line that starts with a colon is a comment in an event stream, which the browser
            // skips. Writing it also shows whether the client is still there: a failed write
            // returns false and ends the stream. The length is 12 characters and two newlines.
            case EventClient::Next::kQuiet: return sink.write(": keep-alive\n\n", 14);
            case EventClient::Next::kClosed: break;
          }
          sink.done();
          return true;
        },
        [this, client](bool) { hub.leave(client); });
  }
};

HttpApi::HttpApi(WorkQueue& work, EventHub& hub, std::string token, HttpLimits limits)
    : server_(std::make_unique<Server>(work, hub, std::move(token), limits)) {
  // httplib itself refuses a longer body with 413, and the error handler puts it into words.
  server_->http.set_payload_max_length(limits.max_body_bytes);
}

// Destroying a std::thread that is still joinable ends the program, and the handlers use the
// Server that is about to go.
HttpApi::~HttpApi() { stop(); }

// Separate from start(), so that the caller knows the port, and any failure, before requests are
// answered. With port 0 the system picks one; a result that is not positive falls through to the
// throw, as a taken port does.
int HttpApi::bind(const std::string& address, int port) {
  httplib::Server& http = server_->http;
  if (port == 0) {
    const int bound = http.bind_to_any_port(address);
    if (bound > 0) return bound;
  } else if (http.bind_to_port(address, port)) {
    return port;
  }
  throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
}

void HttpApi::start(LiveSession& session) {
  // Set before the thread exists, because handlers dereference it without a check. The session
  // must live until stop() has returned. Call start() once: assigning over a listener that is
  // still running would end the program.
  server_->session_ = &session;
  server_->routes();
  server_->listener = std::thread([this] { server_->http.serve(); });
}

void HttpApi::stop() {
  // Not joinable means never started or already stopped, so an explicit stop() followed by the
  // destructor's does nothing the second time.
  if (!server_->listener.joinable()) return;
  // Must come before the join, which waits for serve() to return.
  server_->http.stop_serving();
  server_->listener.join();
}

}  // namespace panelsim::serve
