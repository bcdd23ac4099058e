/*
 * Makes the GNSS delivery to the IT back end: one HTTP PUT sender is built once and reused for
 * every measurement.
 */
#include "position/internal/streams/gnss/post_gnss_to_it.h"

#include "pkg/itclient/put_sender.h"
#include "position/internal/streams/gnss/gnss_data_for_it.h"

namespace gnss {

ItDelivery PostGnssDataToIt(std::shared_ptr<logging::LogDeduplicator> dedup,
                            const logging::Entry& logger) {
  itclient::PutSender send =
      itclient::NewHttpPutSender("IT_GNSSDATA_URL", "/v1/gnssdata", logger, std::move(dedup));
  // The lambda keeps its own copy of the sender; each call builds the IT message from `m` and
  // sends it under the name "GNSSData".
  return [send](const Measurement& m) { return send(BuildGnssDataForIt(m), "GNSSData"); };
}

}  // namespace gnss
