// The fault script in words, as the companion program takes it on its
// command line (--fault FAULT, repeatable):
//
//   FAULT    = WHAT [,WHEN] [,times=N]
//   WHAT    = a condition the sense record reports: jam | cover-open |
//             multi-feed | skew | hardware-cancel | no-paper | busy |
//             warm-up | blank-page
//           | wrong-id (the status carries another control id)
//           | wrong-data-id (so do the first two bytes of the data sent)
//           | status=N (an undefined status byte: not 0, not 2)
//           | delay=MS (the answer comes MS milliseconds late)
//           | drop (the connection ends before the answer)
//   WHEN    = command=N            the N-th command received, from 0
//           | type=T[:read|:send]  every read or send of data type T
//           | page=N[:SIDE][:AT]   sheet N's SIDE (front, rear; front unless
//                                  told) at AT: a byte offset, middle or end
//                                  (middle unless told)
//           | page-end=N[:SIDE]    the same as page=N:SIDE:end
//           | release=N[:SIDE]     the release unit after that side ended
//           | media-check=N[:SIDE] the media check after that side ended
//   times=N fires on N matching commands (1 unless told)
//
// Without WHEN a fault fires in the middle of the first sheet's front; a
// blank page, which a device reports with a side's last data, at its end.
// Numbers are decimal, or hexadecimal with 0x.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/fault_script.h"

namespace kqsim {

// The fault, or none with the reason in `error`.
std::optional<Fault> ParseFault(std::string_view text, std::string *error);

// The grammar above as help text: lines of at most 80 columns, each ending
// in a newline.
const char *FaultHelp();

}  // namespace kqsim
