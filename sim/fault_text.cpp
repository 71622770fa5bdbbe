/*
 * Turns one line of option text into a Fault. The text is cut at commas: the first part is the
 * fault itself, read by What, and the rest are a trigger, read by When, or a repeat count, in
 * either order. What runs first because the default trigger depends on its outcome. The first
 * mistake stops the parse and leaves its message in the error string; a successful parse does not
 * touch that string.
 */
#include "sim/fault_text.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace kqsim {

namespace {

// A delay longer than this is a typing error, not a slow device.
constexpr uint64_t kMaxDelayMs = 600000;
// Stays within 32 bits, as kMaxDelayMs does, so the casts after Number lose nothing.
constexpr uint64_t kMaxTimes = 1000000;

// Gives at least one part, an empty one for empty text, so callers may take element 0 without a
// test. Empty parts are kept: 1::end becomes 1, an empty part and end. The parts are views into
// the text, not copies.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (size_t from = 0;;) {
        size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

// Decimal, or hexadecimal after 0x; the whole text, at most `max`.
std::optional<uint64_t> Number(std::string_view text, uint64_t max)
{
    int base = 10;
    // A bare 0x is too short for this branch and fails below, where the decimal parse stops at the
    // x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    const char *end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value, base);
    // from_chars stops at the first character it cannot use, so 12ab is caught by comparing at
    // with end; a number too large for 64 bits is reported in ec.
    if (text.empty() || ec != std::errc() || at != end || value > max) return std::nullopt;
    return value;
}

class Parser {
public:
    explicit Parser(std::string *error) : error_(error) {}

    std::optional<Fault> Parse(std::string_view text)
    {
        std::vector<std::string_view> parts = Split(text, ',');
        Fault fault;
        if (!What(parts[0], &fault.what)) return std::nullopt;
        // A blank page comes with a side's last data; anything else in the
        // middle of the first sheet's front unless told.
        const bool blank = fault.what.kind == FaultKind::Sense && parts[0] == "blank-page";
        // Stands unless a trigger part replaces it: jam alone fires at the middle of sheet 1's
        // front, jam,page-end=2 at the end of sheet 2's.
        fault.when = blank ? FaultTrigger::AtPageEnd(1, SheetSide::Front) : FaultTrigger::MidPage(1, SheetSide::Front);
        bool when = false, times = false;
        for (size_t i = 1; i < parts.size(); ++i) {
            auto [key, value] = KeyValue(parts[i]);
            if (key == "times") {
                std::optional<uint64_t> n = Number(value, kMaxTimes);
                // Zero is refused since FaultScript passes over a fault with no times left. A bare
                // times has an empty value and fails as a number.
                if (times || !n || *n == 0) return Fail("times wants a count from 1, once");
                fault.dwTimes = static_cast<uint32_t>(*n);
                times = true;
                continue;
            }
            // Checked before the part is read, so a second trigger gets this message even when it
            // is misspelt.
            if (when) return Fail("one trigger per fault: '" + std::string(parts[i]) + "' is a second");
            if (!When(key, value, &fault.when)) return std::nullopt;
            when = true;
        }
        return fault;
    }

private:
    std::nullopt_t Fail(std::string why)
    {
        *error_ = std::move(why);
        return std::nullopt;
    }
    bool Refuse(std::string why)
    {
        *error_ = std::move(why);
        return false;
    }

    static std::pair<std::string_view, std::string_view> KeyValue(std::string_view part)
    {
        size_t eq = part.find('=');
        // Words such as drop have no value; a key that needs a number gets the empty text here and
        // Number turns it down.
        if (eq == std::string_view::npos) return {part, {}};
        return {part.substr(0, eq), part.substr(eq + 1)};
    }

    bool What(std::string_view text, FaultAction *what)
    {
        auto [key, value] = KeyValue(text);
        if (key == "status") {
            std::optional<uint64_t> n = Number(value, 0xFF);
            if (!n || *n == kStatusGood || *n == kStatusCheckCondition)
                return Refuse("status wants a status byte that is neither 0 (good) nor 2 (check condition)");
            *what = FaultAction::Status(static_cast<uint8_t>(*n));
            return true;
        }
        if (key == "delay") {
            std::optional<uint64_t> n = Number(value, kMaxDelayMs);
            if (!n) return Refuse("delay wants milliseconds, at most " + std::to_string(kMaxDelayMs));
            *what = FaultAction::Pause(static_cast<uint32_t>(*n));
            return true;
        }
        // From here the whole text is compared, not the key, so drop=5 does not pass for drop.
        if (text == "wrong-id") {
            *what = FaultAction::Of(FaultKind::WrongControlIdInStatus);
            return true;
        }
        if (text == "wrong-data-id") {
            *what = FaultAction::Of(FaultKind::WrongControlIdInData);
            return true;
        }
        if (text == "drop") {
            *what = FaultAction::Of(FaultKind::DropConnection);
            return true;
        }
        // The lookup takes a terminated string and a string_view has no terminator, hence the
        // copy, which lives until the call returns.
        if (const NamedCondition *named = FindConditionOption(std::string(text).c_str())) {
            *what = FaultAction::Report(named->condition);
            return true;
        }
        return Refuse("no such fault: '" + std::string(text) + "'");
    }

    bool Side(std::string_view text, SheetSide *side)
    {
        if (text == "front")
            *side = SheetSide::Front;
        else if (text == "rear")
            *side = SheetSide::Rear;
        else
            return Refuse("a side is front or rear, not '" + std::string(text) + "'");
        return true;
    }

    // N[:SIDE]: the sheet from 1 and its side.
    bool Sheet(std::string_view key, const std::vector<std::string_view> &parts, uint32_t *page, SheetSide *side)
    {
        std::optional<uint64_t> n = Number(parts[0], UINT32_MAX);
        if (!n || *n == 0) return Refuse(std::string(key) + " wants a sheet number from 1");
        *page = static_cast<uint32_t>(*n);
        *side = SheetSide::Front;
        // The side is optional and stays front without it. A third part is left to the caller,
        // which has checked the number of parts.
        return parts.size() < 2 || Side(parts[1], side);
    }

    bool When(std::string_view key, std::string_view value, FaultTrigger *when)
    {
        // For page=2:rear:end the parts are 2, rear and end.
        std::vector<std::string_view> parts = Split(value, ':');
        uint32_t page = 0;
        SheetSide side = SheetSide::Front;
        if (key == "command") {
            std::optional<uint64_t> n = Number(value, UINT32_MAX);
            if (parts.size() != 1 || !n) return Refuse("command wants a command index from 0");
            *when = FaultTrigger::AtCommand(static_cast<uint32_t>(*n));
            return true;
        }
        if (key == "type") {
            std::optional<uint64_t> n = Number(parts[0], 0xFFFF);
            if (parts.size() > 2 || !n) return Refuse("type wants a data type, 0 to 0xFFFF, and read or send");
            // 0 stands for both directions; FaultTrigger::Matches takes it as no limit.
            uint8_t opcode = 0;
            if (parts.size() == 2) {
                if (parts[1] == "read")
                    opcode = kOpRead;
                else if (parts[1] == "send")
                    opcode = kOpSend;
                else
                    return Refuse("type takes read or send, not '" + std::string(parts[1]) + "'");
            }
            *when = FaultTrigger::OnDataType(static_cast<uint16_t>(*n), opcode);
            return true;
        }
        if (key == "page") {
            if (parts.size() > 3) return Refuse("page=N:SIDE:AT");
            if (!Sheet(key, parts, &page, &side)) return false;
            uint64_t at = kSideMiddle;
            if (parts.size() == 3) {
                // The limit keeps offsets clear of the two highest values, which stand for the end
                // and the middle. A word such as end gives no number here, which the tests below
                // sort out.
                std::optional<uint64_t> n = Number(parts[2], kSideMiddle - 1);
                if (parts[2] == "end")
                    at = kSideEnd;
                else if (parts[2] == "middle")
                    at = kSideMiddle;
                else if (n)
                    at = *n;
                else
                    return Refuse("a place in a page is a byte offset, middle or end, not '" + std::string(parts[2]) +
                                  "'");
            }
            *when = FaultTrigger::OnPage(page, side, at);
            return true;
        }
        if (key == "page-end" || key == "release" || key == "media-check") {
            if (parts.size() > 2) return Refuse(std::string(key) + "=N:SIDE");
            if (!Sheet(key, parts, &page, &side)) return false;
            if (key == "page-end")
                *when = FaultTrigger::AtPageEnd(page, side);
            else if (key == "release")
                *when = FaultTrigger::OnReleaseAfter(page, side);
            else
                *when = FaultTrigger::OnMediaCheckAfter(page, side);
            return true;
        }
        return Refuse("no such trigger: '" + std::string(key) + "'");
    }

    std::string *error_;
};

}  // namespace

std::optional<Fault> ParseFault(std::string_view text, std::string *error)
{
    // Catches the message when the caller wants none, so the parser can write it without a null
    // test.
    std::string ignored;
    return Parser(error != nullptr ? error : &ignored).Parse(text);
}

// Lists the words that What and When accept and the defaults of Parse; a change there has to be
// repeated here.
const char *FaultHelp()
{
    return "  FAULT is WHAT[,WHEN][,times=N]: WHAT fires at WHEN, once or N times.\n"
           "  WHAT: jam, cover-open, multi-feed, skew, hardware-cancel, no-paper, busy,\n"
           "        warm-up, blank-page (conditions the sense record reports);\n"
           "        wrong-id (another control id in the status), wrong-data-id (in the\n"
           "        data), status=N (an undefined status byte), delay=MS (a late answer),\n"
           "        drop (the connection ends).\n"
           "  WHEN: command=N (the N-th command, from 0), type=T[:read|:send] (a data\n"
           "        type), page=N[:front|:rear][:BYTES|:middle|:end] (a place in sheet N),\n"
           "        page-end=N[:SIDE], release=N[:SIDE] or media-check=N[:SIDE] (the\n"
           "        release unit or media check after that side ended).\n"
           "        Without WHEN: the middle of the first sheet's front (a blank page:\n"
           "        that side's end).\n";
}

}  // namespace kqsim
