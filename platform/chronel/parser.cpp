// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "rule_p.h"

#include <QDate>

#include <array>
#include <string_view>

using namespace Chronel;

namespace {

// Extended hours ("Fr 18:00-26:00") reach at most into the following day.
constexpr int MaxMinutes = 48 * 60;
// Bounds keep year arithmetic far from overflow and within what QDate handles well.
constexpr int MinYear = 1900;
// Doubles as the end of an open year range: parseYears() stores it for "2020+", and leaves it out
// of maxYear for that reason.
constexpr int MaxYear = 9999;
// Deeper expressions than this are certainly not opening hours of a shop.
constexpr int MaxTokens = 4096;

// "||" is a single Symbol token. End is the default type, so a default-constructed Token is the
// terminator that tokenize() appends.
enum class TokenType { End, Number, Time, Word, String, Symbol };

struct Token {
    TokenType type = TokenType::End;
    int value = 0; ///< Number: value, Time: minutes, Symbol: the character ('|' for "||")
    int digits = 0; ///< Number only
    QByteArray text; ///< Word: lower case, String: contents
};

// The position in the table is the stored value, so the order matters: "mo" gives 0 and "su" gives
// 6. Entries must be lower case, because tokenize() lower-cases words before they are compared.
constexpr std::array<const char *, 7> Weekdays = {"mo", "tu", "we", "th", "fr", "sa", "su"};
constexpr std::array<const char *, 12> Months = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

// Returns the position of an exact match or -1. Full names and other longer forms do not match:
// "mon" is not "mo".
template <std::size_t N>
int indexOf(const std::array<const char *, N> &names, const QByteArray &word)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (word == names[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Plain ASCII range checks do not depend on the locale and accept a negative char. Bytes of a
// multi-byte UTF-8 character are therefore neither digit nor letter, and outside quotes tokenize()
// rejects them.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Recursive descent parser over a token list that is built completely before any rule is read. The
// bool methods return false once an error has been recorded through fail(), and callers pass that
// false straight up. On success the cursor rests on the first token the method did not use. An
// instance is good for one parse() call, since tokens, cursor and result are not reset.
class Parser
{
public:
    Parser(const QByteArray &input, OpeningHours::Modes modes)
        : m_input(input)
        , m_modes(modes)
    {
    }

    Expression parse();

private:
    bool tokenize();
    [[nodiscard]] const Token &peek(int ahead = 0) const;
    [[nodiscard]] bool isSymbol(char c, int ahead = 0) const;
    [[nodiscard]] bool isWord(const char *w, int ahead = 0) const;
    [[nodiscard]] bool isWeekday(int ahead = 0) const;
    [[nodiscard]] bool isHoliday(int ahead = 0) const;
    [[nodiscard]] bool isMonth(int ahead = 0) const;
    [[nodiscard]] bool isYear(int ahead = 0) const;
    [[nodiscard]] bool isTimeStart(int ahead = 0) const;
    // Stops at the End token, so m_pos remains a valid index however far a caller skips. Needs a
    // filled token list: with an empty one, size() - 1 would wrap around.
    void advance(int n = 1) { m_pos = std::min<std::size_t>(m_pos + n, m_tokens.size() - 1); }
    bool fail(OpeningHours::Error error);

    bool parseRule(Rule &rule);
    bool parseYears(Rule &rule);
    bool parseDates(Rule &rule);
    bool parseDateSpec(DateSpec &spec);
    bool parseWeeks(Rule &rule);
    bool parseStep(int &step);
    bool parseDays(Rule &rule);
    bool parseDayGroup(DaySelector &days, bool &holidaysOnly);
    bool parseNth(WeekdayRange &range);
    bool rejectDayOffset();
    bool parseTimes(Rule &rule);
    bool parseTimePoint(TimePoint &point);
    bool parseModifier(Rule &rule);

    // Held by reference, so the byte array has to outlive the parser. parseExpression() ensures
    // this by using the parser within a single expression.
    const QByteArray &m_input;
    OpeningHours::Modes m_modes;
    std::vector<Token> m_tokens;
    std::size_t m_pos = 0;
    Expression m_expr;
};

// Keeps the first real error, which is the most specific one. For example, parseNth() may call
// this again after its number helper already has, without changing the result. The constant false
// lets callers write "return fail(...)".
bool Parser::fail(OpeningHours::Error error)
{
    if (m_expr.error == OpeningHours::NoError || m_expr.error == OpeningHours::Null) {
        m_expr.error = error;
    }
    return false;
}

bool Parser::tokenize()
{
    const char *p = m_input.constData();
    const char *const end = p + m_input.size();
    while (p < end) {
        // Checked before each token is read, which bounds memory and the work of all later steps
        // for very long input.
        if (m_tokens.size() >= MaxTokens) {
            return fail(OpeningHours::SyntaxError);
        }
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++p;
            continue;
        }
        Token t;
        if (isDigit(c)) {
            // "24/7" is a word of its own.
            if (end - p >= 4 && std::string_view(p, 4) == "24/7") {
                t.type = TokenType::Word;
                t.text = "24/7";
                p += 4;
                m_tokens.push_back(t);
                continue;
            }
            const char *q = p;
            int value = 0;
            while (q < end && isDigit(*q)) {
                // At most six digits are accepted. That keeps value, and the later value * 60,
                // well inside the range of int.
                if (q - p >= 6) {
                    return fail(OpeningHours::SyntaxError);
                }
                value = value * 10 + (*q - '0');
                ++q;
            }
            const int digits = static_cast<int>(q - p);
            // Only a colon directly followed by a digit makes a time. In "Dec 25: 10:00-12:00" the
            // colon after 25 is followed by a space, so 25 stays a number and the colon becomes a
            // symbol, which parseRule() accepts after the date.
            if (q + 1 < end && *q == ':' && isDigit(q[1])) {
                const char *r = q + 1;
                int minutes = 0;
                while (r < end && isDigit(*r) && r - q <= 2) {
                    minutes = minutes * 10 + (*r - '0');
                    ++r;
                }
                // Exactly two minute digits are required, so r must be three past q, counting the
                // colon. "9:05" gives 9 * 60 + 5 = 545, while "9:5" and "10:300" are rejected.
                // "48:00" gives 2880 and is just allowed; "48:01" is not.
                if (r - q != 3 || (r < end && isDigit(*r)) || minutes >= 60 || digits > 2 || value * 60 + minutes > MaxMinutes) {
                    return fail(OpeningHours::SyntaxError);
                }
                t.type = TokenType::Time;
                t.value = value * 60 + minutes;
                p = r;
            } else {
                t.type = TokenType::Number;
                t.value = value;
                t.digits = digits;
                p = q;
            }
        } else if (isLetter(c)) {
            const char *q = p;
            while (q < end && isLetter(*q)) {
                ++q;
            }
            t.type = TokenType::Word;
            // Lower-casing here makes all keywords case-insensitive, so "MO", "Mo" and "mo" are
            // the same day. Quoted strings keep their case.
            t.text = QByteArray(p, q - p).toLower();
            p = q;
        } else if (c == '"') {
            const char *q = p + 1;
            while (q < end && *q != '"') {
                ++q;
            }
            // The closing quote is missing. There is no escape character, so a comment cannot
            // contain a double quote.
            if (q == end) {
                return fail(OpeningHours::SyntaxError);
            }
            t.type = TokenType::String;
            t.text = QByteArray(p + 1, q - p - 1);
            p = q + 1;
        } else if (c == '|') {
            if (p + 1 == end || p[1] != '|') {
                return fail(OpeningHours::SyntaxError);
            }
            t.type = TokenType::Symbol;
            t.value = '|';
            p += 2;
        } else if (std::string_view(";,-+:[]()/").find(c) != std::string_view::npos) {
            t.type = TokenType::Symbol;
            t.value = c;
            ++p;
        } else {
            return fail(OpeningHours::SyntaxError);
        }
        m_tokens.push_back(t);
    }
    // The End token is what peek() and advance() clamp to. It also makes the list non-empty, which
    // both rely on.
    m_tokens.push_back(Token{});
    return true;
}

// Looking past the end yields the End token, so callers can test several tokens ahead without
// checking how many are left. The reference stays valid during parsing because tokens are no
// longer added then.
const Token &Parser::peek(int ahead) const
{
    return m_tokens[std::min(m_pos + ahead, m_tokens.size() - 1)];
}

bool Parser::isSymbol(char c, int ahead) const
{
    const auto &t = peek(ahead);
    return t.type == TokenType::Symbol && t.value == c;
}

bool Parser::isWord(const char *w, int ahead) const
{
    const auto &t = peek(ahead);
    return t.type == TokenType::Word && t.text == w;
}

bool Parser::isWeekday(int ahead) const
{
    const auto &t = peek(ahead);
    return t.type == TokenType::Word && indexOf(Weekdays, t.text) >= 0;
}

bool Parser::isHoliday(int ahead) const
{
    return isWord("ph", ahead) || isWord("sh", ahead);
}

bool Parser::isMonth(int ahead) const
{
    const auto &t = peek(ahead);
    return t.type == TokenType::Word && indexOf(Months, t.text) >= 0;
}

// Decided by the number of digits, not by the value, so that a year can be told from a day or week
// number. The allowed range is checked later, where the year is stored.
bool Parser::isYear(int ahead) const
{
    const auto &t = peek(ahead);
    return t.type == TokenType::Number && t.digits == 4;
}

// An opening parenthesis counts because it starts an event with an offset, such as
// "(sunset-01:00)".
bool Parser::isTimeStart(int ahead) const
{
    const auto &t = peek(ahead);
    if (t.type == TokenType::Time || (t.type == TokenType::Symbol && t.value == '(')) {
        return true;
    }
    return isWord("sunrise", ahead) || isWord("sunset", ahead) || isWord("dawn", ahead) || isWord("dusk", ahead);
}

Expression Parser::parse()
{
    m_expr.error = OpeningHours::NoError;
    // Only intervals can be produced, so a request without IntervalMode fails before the input is
    // even looked at. Asking for both modes passes.
    if (!(m_modes & OpeningHours::IntervalMode)) {
        fail(OpeningHours::IncompatibleMode);
        return m_expr;
    }
    if (!tokenize()) {
        return m_expr;
    }
    // Empty input and input of nothing but white space end up here and are reported as Null, not
    // as a syntax error.
    if (peek().type == TokenType::End) {
        m_expr.error = OpeningHours::Null;
        return m_expr;
    }
    // The kind of a rule is set by the separator in front of it, so it is carried over from one
    // round to the next. The first rule has no separator and is Normal.
    RuleKind kind = RuleKind::Normal;
    while (true) {
        Rule rule;
        rule.kind = kind;
        // Rules read before the failure remain in the returned expression, so a caller has to
        // check the error before using them.
        if (!parseRule(rule)) {
            return m_expr;
        }
        m_expr.rules.push_back(std::move(rule));
        if (peek().type == TokenType::End) {
            break;
        }
        if (isSymbol(';')) {
            kind = RuleKind::Normal;
        } else if (isSymbol(',')) {
            kind = RuleKind::Additional;
        } else if (isSymbol('|')) {
            kind = RuleKind::Fallback;
        } else {
            fail(OpeningHours::SyntaxError);
            return m_expr;
        }
        advance();
        // A trailing ";" is a common slip that changes nothing.
        if (kind == RuleKind::Normal && peek().type == TokenType::End) {
            break;
        }
    }
    return m_expr;
}

// Reads the parts in a fixed order: years, dates and weeks, then days, then times, then state and
// comment. Each is optional, but at least one has to be present, so "off" or a lone comment is a
// rule while an empty one, as in ";;", is a syntax error.
bool Parser::parseRule(Rule &rule)
{
    bool any = false;
    if (isWord("24/7")) {
        rule.allWeek = true;
        any = true;
        advance();
    } else {
        bool wide = false;
        while (true) {
            // A year followed directly by a month belongs to a date, as in "2025 Dec 24".
            // Otherwise it starts a year range, so "2024-2025 Dec" is read as years first and then
            // a month that applies to them.
            if (isYear() && !isMonth(1)) {
                if (!parseYears(rule)) {
                    return false;
                }
            } else if (isMonth() || isYear()) {
                if (!parseDates(rule)) {
                    return false;
                }
            } else if (isWord("week")) {
                if (!parseWeeks(rule)) {
                    return false;
                }
            } else {
                break;
            }
            wide = true;
        }
        // The colon is optional and accepted only after a year, date or week selector.
        if (wide && isSymbol(':')) {
            advance();
        }
        any = wide;
        if (isWeekday() || isHoliday()) {
            if (!parseDays(rule)) {
                return false;
            }
            any = true;
        }
        if (isTimeStart()) {
            if (!parseTimes(rule)) {
                return false;
            }
            any = true;
        }
    }
    if (peek().type == TokenType::Word || peek().type == TokenType::String) {
        if (!parseModifier(rule)) {
            return false;
        }
        any = true;
    }
    if (!any) {
        return fail(OpeningHours::SyntaxError);
    }
    return true;
}

bool Parser::parseYears(Rule &rule)
{
    while (true) {
        YearRange r;
        r.begin = r.end = peek().value;
        advance();
        // "2020+" is stored as 2020 to MaxYear. A following "/2" is still read by parseStep(),
        // giving every second year from the range.
        if (isSymbol('+')) {
            r.end = MaxYear;
            advance();
        } else if (isSymbol('-') && isYear(1)) {
            r.end = peek(1).value;
            advance(2);
        }
        if (!parseStep(r.step)) {
            return false;
        }
        if (r.begin < MinYear || r.end > MaxYear || r.end < r.begin) {
            return fail(OpeningHours::SyntaxError);
        }
        rule.years.push_back(r);
        m_expr.usesCalendar = true;
        // maxYear collects the latest year the expression names. An open range contributes its
        // begin, so "2020+" counts as 2020 and not as 9999.
        m_expr.maxYear = std::max(m_expr.maxYear, r.end == MaxYear ? r.begin : r.end);
        // The comma is left alone when the next year is followed by a month, because that year
        // then belongs to a date and not to this list.
        if (isSymbol(',') && isYear(1) && !isMonth(2)) {
            advance();
            continue;
        }
        return true;
    }
}

bool Parser::parseDateSpec(DateSpec &spec)
{
    if (isYear()) {
        spec.year = peek().value;
        if (spec.year < MinYear || spec.year > MaxYear) {
            return fail(OpeningHours::SyntaxError);
        }
        m_expr.maxYear = std::max(m_expr.maxYear, spec.year);
        advance();
    }
    if (!isMonth()) {
        return fail(OpeningHours::SyntaxError);
    }
    spec.month = indexOf(Months, peek().text) + 1;
    advance();
    // The digit limit keeps a four-digit year from being taken as a day. In "Jan 10:00-12:00" the
    // next token is a Time, so day stays 0 and the whole month is meant.
    if (peek().type == TokenType::Number && peek().digits <= 2) {
        spec.day = peek().value;
        // The longest the month can be; Feb 29 simply never matches outside leap years.
        if (spec.day < 1 || spec.day > QDate(2000, spec.month, 1).daysInMonth()) {
            return fail(OpeningHours::SyntaxError);
        }
        advance();
    }
    if (isWord("easter")) {
        return fail(OpeningHours::UnsupportedFeature);
    }
    return true;
}

bool Parser::parseDates(Rule &rule)
{
    while (true) {
        DateRange r;
        if (!parseDateSpec(r.begin)) {
            return false;
        }
        // A single date is stored as a range with equal ends. For a bare month such as "Dec", both
        // days are 0, which stands for its first day in begin and its last day in end.
        r.end = r.begin;
        if (isSymbol('-')) {
            advance();
            // Short form within one month: "Dec 24-26" keeps the month, and the year if given,
            // from begin and replaces only the day. It requires a begin day, so "Dec-26" falls
            // through to the full form and fails there for lack of a month.
            if (peek().type == TokenType::Number && peek().digits <= 2 && r.begin.day > 0) {
                r.end.day = peek().value;
                if (r.end.day < 1 || r.end.day > QDate(2000, r.end.month, 1).daysInMonth()) {
                    return fail(OpeningHours::SyntaxError);
                }
                advance();
            } else {
                // Cleared so that nothing carries over from begin: in "Dec 24-Jan 2" the end day
                // and month come from the second date alone, and its year is 0 unless written. The
                // order of the two ends is not checked, so a range across New Year is accepted.
                r.end = {};
                if (!parseDateSpec(r.end)) {
                    return false;
                }
            }
        }
        if (isSymbol('+') || isSymbol('/') || isWord("easter")) {
            return fail(OpeningHours::UnsupportedFeature);
        }
        // Offsets such as "Dec 25 -Su" or "+2 days" follow a day number with a sign.
        if ((isSymbol('-') || isSymbol('+')) && (isWeekday(1) || peek(1).type == TokenType::Number)) {
            return fail(OpeningHours::UnsupportedFeature);
        }
        rule.dates.push_back(r);
        m_expr.usesCalendar = true;
        // Another date must start with a month, or with a year and a month. Any other comma is
        // left for parse() as a rule separator.
        if (isSymbol(',') && (isMonth(1) || (isYear(1) && isMonth(2)))) {
            advance();
            continue;
        }
        return true;
    }
}

// the "/n" that may follow a range of years or weeks
bool Parser::parseStep(int &step)
{
    if (isSymbol('/')) {
        if (peek(1).type != TokenType::Number || peek(1).value < 1) {
            return fail(OpeningHours::SyntaxError);
        }
        step = peek(1).value;
        advance(2);
    }
    return true;
}

bool Parser::parseWeeks(Rule &rule)
{
    advance(); // "week"
    while (true) {
        if (peek().type != TokenType::Number) {
            return fail(OpeningHours::SyntaxError);
        }
        WeekRange r;
        r.begin = r.end = peek().value;
        advance();
        if (isSymbol('-')) {
            if (peek(1).type != TokenType::Number) {
                return fail(OpeningHours::SyntaxError);
            }
            r.end = peek(1).value;
            advance(2);
        }
        if (!parseStep(r.step)) {
            return false;
        }
        // Weeks have to ascend within 1 to 53. Unlike dates, a range across New Year such as "week
        // 50-2" is rejected and has to be written as "week 50-53,1-2".
        if (r.begin < 1 || r.end > 53 || r.end < r.begin) {
            return fail(OpeningHours::SyntaxError);
        }
        rule.weeks.push_back(r);
        m_expr.usesCalendar = true;
        if (isSymbol(',') && peek(1).type == TokenType::Number) {
            advance();
            continue;
        }
        return true;
    }
}

// Only a sign followed by a plain number is an offset. In "PH 10:00-12:00" the next token is a
// Time, so this passes without consuming anything.
bool Parser::rejectDayOffset()
{
    // "PH +1 day", "Su[-1] -2 days"
    if ((isSymbol('+') || isSymbol('-')) && peek(1).type == TokenType::Number) {
        return fail(OpeningHours::UnsupportedFeature);
    }
    return true;
}

bool Parser::parseNth(WeekdayRange &range)
{
    advance(); // "["
    while (true) {
        // Reads one signed position. The tokenizer delivers the minus as a separate symbol, so
        // "-1" is two tokens here.
        auto number = [this](int &n) {
            int sign = 1;
            if (isSymbol('-')) {
                sign = -1;
                advance();
            }
            if (peek().type != TokenType::Number || peek().value < 1 || peek().value > 5) {
                return fail(OpeningHours::SyntaxError);
            }
            n = sign * peek().value;
            advance();
            return true;
        };
        NthRange r;
        if (!number(r.begin)) {
            return false;
        }
        r.end = r.begin;
        // Ranges are read only from a positive begin, so "[1-3]" works. After a negative begin,
        // another minus is not taken as a range and fails at the check for "]".
        if (r.begin > 0 && isSymbol('-')) {
            advance();
            if (!number(r.end) || r.end < r.begin) {
                return fail(OpeningHours::SyntaxError);
            }
        }
        range.nth.push_back(r);
        if (isSymbol(',')) {
            advance();
            continue;
        }
        if (!isSymbol(']')) {
            return fail(OpeningHours::SyntaxError);
        }
        advance();
        return true;
    }
}

// Reads one comma-separated list of weekdays and holidays. holidaysOnly tells parseDays() whether
// a second list may follow without a comma.
bool Parser::parseDayGroup(DaySelector &days, bool &holidaysOnly)
{
    holidaysOnly = true;
    while (true) {
        if (isHoliday()) {
            if (isWord("ph")) {
                days.publicHoliday = true;
                m_expr.usesPublicHoliday = true;
            } else {
                days.schoolHoliday = true;
                m_expr.usesSchoolHoliday = true;
            }
            advance();
            if (!rejectDayOffset()) {
                return false;
            }
        } else if (isWeekday()) {
            holidaysOnly = false;
            WeekdayRange r;
            r.begin = r.end = indexOf(Weekdays, peek().text);
            advance();
            if (isSymbol('-') && isWeekday(1)) {
                r.end = indexOf(Weekdays, peek(1).text);
                advance(2);
            } else if (isSymbol('[')) {
                if (!parseNth(r)) {
                    return false;
                }
                m_expr.usesCalendar = true;
                if (!rejectDayOffset()) {
                    return false;
                }
            }
            days.weekdays.push_back(r);
        } else {
            return fail(OpeningHours::SyntaxError);
        }
        if (isSymbol(',') && (isWeekday(1) || isHoliday(1))) {
            advance();
            continue;
        }
        return true;
    }
}

bool Parser::parseDays(Rule &rule)
{
    bool holidaysOnly = false;
    if (!parseDayGroup(rule.days, holidaysOnly)) {
        return false;
    }
    // The missing comma makes the difference: "PH,Mo" is a single list in which either may match,
    // while in "PH Mo-Fr" the first list ends at PH and the weekdays then narrow it down. The
    // second list may hold weekdays only.
    if (holidaysOnly && isWeekday()) {
        DaySelector weekdays;
        bool unused = false;
        if (!parseDayGroup(weekdays, unused)) {
            return false;
        }
        if (weekdays.publicHoliday || weekdays.schoolHoliday) {
            return fail(OpeningHours::SyntaxError);
        }
        rule.days.weekdays = std::move(weekdays.weekdays);
        rule.days.intersect = true;
    }
    return true;
}

bool Parser::parseTimePoint(TimePoint &point)
{
    auto event = [this]() {
        if (isWord("dawn")) {
            return TimeEvent::Dawn;
        }
        if (isWord("sunrise")) {
            return TimeEvent::Sunrise;
        }
        if (isWord("sunset")) {
            return TimeEvent::Sunset;
        }
        if (isWord("dusk")) {
            return TimeEvent::Dusk;
        }
        return TimeEvent::None;
    };
    if (peek().type == TokenType::Time) {
        point.minutes = peek().value;
        advance();
        return true;
    }
    if (event() != TimeEvent::None) {
        point.event = event();
        m_expr.usesSun = true;
        advance();
        return true;
    }
    if (!isSymbol('(')) {
        return fail(OpeningHours::SyntaxError);
    }
    advance();
    point.event = event();
    if (point.event == TimeEvent::None) {
        return fail(OpeningHours::SyntaxError);
    }
    m_expr.usesSun = true;
    advance();
    const int sign = isSymbol('+') ? 1 : isSymbol('-') ? -1 : 0;
    // The offset may be at most 12 hours and the closing parenthesis is required. The three tokens
    // are checked together before being consumed by advance(3). "(sunset-01:30)" gives the event
    // Sunset with minutes = -90.
    if (sign == 0 || peek(1).type != TokenType::Time || peek(1).value > 12 * 60 || !isSymbol(')', 2)) {
        return fail(OpeningHours::SyntaxError);
    }
    point.minutes = sign * peek(1).value;
    advance(3);
    return true;
}

bool Parser::parseTimes(Rule &rule)
{
    while (true) {
        TimeRange r;
        if (!parseTimePoint(r.begin)) {
            return false;
        }
        // A range has to start before 24:00 on its own day; only its end may go beyond. The end is
        // not compared with the begin, so "18:00-26:00" is stored as 1080 to 1560 and
        // "22:00-02:00" as 1320 to 120.
        if (r.begin.event == TimeEvent::None && r.begin.minutes >= 24 * 60) {
            return fail(OpeningHours::SyntaxError);
        }
        if (isSymbol('-')) {
            advance();
            if (!parseTimePoint(r.end)) {
                return false;
            }
            // "18:00-22:00+" has a fixed end and an open end, so hasEnd remains true. In "18:00+"
            // below there is no end time at all, and r.end keeps its default values, which must
            // not be read as midnight.
            if (isSymbol('+')) {
                r.openEnd = true;
                advance();
            }
            if (isSymbol('/')) {
                return fail(OpeningHours::UnsupportedFeature);
            }
        } else if (isSymbol('+')) {
            r.openEnd = true;
            r.hasEnd = false;
            advance();
        } else {
            // A time without "-" or "+" is a point in time, which has no length and cannot form an
            // interval.
            return fail(OpeningHours::IncompatibleMode);
        }
        rule.times.push_back(r);
        if (isSymbol(',') && isTimeStart(1)) {
            advance();
            continue;
        }
        return true;
    }
}

// Called only when a word or string is next. Either part may be missing, but the state has to come
// before the comment. Without both, the rule keeps its default state, Open.
bool Parser::parseModifier(Rule &rule)
{
    bool stateGiven = false;
    if (peek().type == TokenType::Word) {
        const auto &w = peek().text;
        if (w == "open") {
            rule.state = Interval::Open;
        } else if (w == "closed" || w == "off") {
            rule.state = Interval::Closed;
        } else if (w == "unknown") {
            rule.state = Interval::Unknown;
        } else if (w == "easter" || w == "day" || w == "days") {
            return fail(OpeningHours::UnsupportedFeature);
        } else {
            // Any word not used up by the earlier parts of the rule arrives here, so this is where
            // misspelled keywords and day names are reported.
            return fail(OpeningHours::SyntaxError);
        }
        stateGiven = true;
        advance();
    }
    if (peek().type == TokenType::String) {
        rule.comment = QString::fromUtf8(peek().text);
        // A comment without a state qualifies the times, so whether it is open is not known.
        if (!stateGiven) {
            rule.state = Interval::Unknown;
        }
        advance();
    }
    return true;
}

}

// Sole entry point to the parser, which is private to this translation unit. Errors are reported
// in the returned Expression and not by exceptions of its own.
Expression Chronel::parseExpression(const QByteArray &expression, OpeningHours::Modes modes)
{
    return Parser(expression, modes).parse();
}
