#include "shared/itclient/put_sender.h"

#include "shared/itclient/http_client.h"
#include "shared/stringutil/sprintf.h"

namespace position::itclient {

struct PutSender::State {
  std::string url;
  logging::Entry logger;
  std::shared_ptr<logging::LogDeduplicator> dedup;
  std::unique_ptr<HttpClient> client;
  streamstatus::ItRecord* status = nullptr;
  logging::DupliSpec failSpec{"fail", logging::Level::Error, logging::Level::Warning};
  logging::DupliSpec successSpec{"success", logging::Level::Info, logging::Level::Info};
};

PutSender::PutSender(const Destination& destination, const logging::Entry& logger,
                     std::shared_ptr<logging::LogDeduplicator> dedup) {
  auto s = std::make_shared<State>();
  s->url = destination.url;
  // A password in the URL stays out of the log.
  s->logger = logger.WithField("itURL", RedactUrl(s->url));
  s->client = std::make_unique<HttpClient>(kRequestTimeout, destination.proxy, s->logger);
  s->dedup = dedup ? std::move(dedup) : std::make_shared<logging::LogDeduplicator>();
  s->status = destination.status;
  state_ = std::move(s);
}

const std::string& PutSender::Url() const { return state_->url; }

errors::Result<void> PutSender::Send(errors::Result<std::string> body,
                                     std::string_view signalType) const {
  const State& s = *state_;
  const std::string signal(signalType);
  const logging::Entry msgLogger = body ? s.logger.WithField("measurement", *body) : s.logger;
  msgLogger.Debugf("Posting %s to IT", signal.c_str());

  auto fail = [&](const errors::Error& cause) -> errors::Result<void> {
    errors::Error err = errors::Error::WithCause(
        stringutil::Sprintf("failed to PUT %s to IT: %s", signal.c_str(), cause.Text().c_str()),
        cause);
    s.dedup->Log(msgLogger, s.failSpec, err.Text());
    if (s.status) s.status->ReportFailure();
    return err;
  };

  if (!body) return fail(body.error());
  auto res = s.client->Put(s.url, *body);
  if (!res) return fail(res.error());
  if (res->code < 200 || res->code > 399) {
    return fail(errors::Error(res->status, errors::Kind::kHttpStatus, std::to_string(res->code)));
  }
  s.dedup->Log(msgLogger, s.successSpec,
               stringutil::Sprintf("Resumed delivery of %s to IT", signal.c_str()));
  if (s.status) s.status->ReportSuccess(streamstatus::Clock::now());
  return {};
}

}  // namespace position::itclient
