#include "position/internal/streams/gnss/post_gnss_to_it.h"

#include "pkg/itclient/put_sender.h"
#include "position/internal/streams/gnss/gnss_data_for_it.h"

namespace gnss {

ITDelivery postGNSSDataToIT(std::shared_ptr<logging::LogDeduplicator> ld,
                            const logging::Entry& cl) {
  itclient::PutSender send =
      itclient::NewHTTPPUTSender("IT_GNSSDATA_URL", "/v1/gnssdata", cl, std::move(ld));
  return [send](const Measurement& m) { return send(buildGNSSDATAForIT(m), "GNSSData"); };
}

}  // namespace gnss
