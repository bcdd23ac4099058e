#include "delivery/gnss/post_gnss_to_it.h"

#include "delivery/gnss/gnss_data_for_it.h"

namespace position::gnss {

ItDelivery PostGnssDataToIt(const itclient::Destination& destination,
                            std::shared_ptr<logging::LogDeduplicator> dedup,
                            const logging::Entry& logger) {
  const itclient::PutSender send(destination, logger, std::move(dedup));
  return [send](const Measurement& m) { return send(BuildGnssDataForIt(m), "GNSSData"); };
}

}  // namespace position::gnss
