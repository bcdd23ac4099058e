#include "shared/nmea/gsa.h"

namespace position::nmea {

// $GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39
//
//  field  content                        unit / form       empty
//  0      selection mode                 A or M            yes
//  1      fix type                       0, 2 or 3         yes
//  2-13   satellites used                (not read)
//  14     position dilution              PDOP              yes: 0
//  15     horizontal dilution            HDOP              yes: 0
//  16     vertical dilution              VDOP              yes: 0
//  17     GNSS system ID (optional)      integer           yes: 0
void ReadGSA(FieldReader& fields, GSA& gsa) {
  gsa.mode = fields.Enum(0, "selection mode", {"A", "M"});
  // Fix type 1 ("no fix" in NMEA) is refused: only 0, 2 and 3 are taken.
  gsa.fixType = fields.Enum(1, "fix type", {"0", "2", "3"});
  gsa.pdop = fields.Number(14, "pdop").value_or(0);
  gsa.hdop = fields.Number(15, "hdop").value_or(0);
  gsa.vdop = fields.Number(16, "vdop").value_or(0);
  gsa.systemId = fields.Integer(17, "system ID").value_or(0);
}

}  // namespace position::nmea
