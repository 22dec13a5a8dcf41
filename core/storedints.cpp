/*
 * Converts between stored integer lists and int vectors. ParseStoredInts reads leniently, like a
 * stream, and pads with zeros. ReadWholeInts does a strict read shared by ParseWholeInts and
 * ParseLeadingInts, which differ only in whether text beyond the item limit is an error.
 * JoinStoredInts writes the single-space form that both readers accept.
 */
#include "storedints.h"

#include <QVarLengthArray>

#include <charconv>
#include <climits>

namespace {
bool IsSpace(char c)
{
    // These are the same six characters that isspace accepts in the C locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}   // namespace

QVector<int> ParseStoredInts(const QByteArray& text, int count)
{
    // Every value starts at 0, so a break out of the loop leaves this value and all later ones at
    // 0.
    QVector<int> values(count, 0);
    const char* p = text.constData();
    const char* const end = p + text.size();
    for (int i = 0; i < count; ++i) {
        while (p < end && IsSpace(*p))
            ++p;
        bool negative = false;
        // A '+' is accepted and ignored. A sign with no digit after it ends the read at the check
        // below.
        if (p < end && (*p == '-' || *p == '+'))
            negative = *p++ == '-';
        if (p >= end || *p < '0' || *p > '9')
            break;   // end of text or not a number: this and every later value stay 0
        long long v = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            // Once v passes INT_MAX, later digits are skipped so v cannot overflow. For example,
            // "99999999999" stops at 9999999999 and is then clamped to INT_MAX.
            if (v <= INT_MAX)
                v = v * 10 + (*p - '0');
        }
        if (negative)
            v = -v;
        values[i] = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN
                                                        : int(v);
    }
    return values;
}

namespace {
// Reads whole numbers into *items; at maxItems items it stops, with the
// result `beyond` when more text follows.
bool ReadWholeInts(const QByteArray& text, QVector<int>* items, int maxItems, bool beyond)
{
    items->clear();
    const char* p = text.constData();
    const char* const end = p + text.size();
    for (;;) {
        while (p < end && IsSpace(*p))
            ++p;
        if (p >= end)
            return true;
        // When maxItems items have been read and more text follows, ParseWholeInts gets false and
        // ParseLeadingInts gets true.
        if (items->size() >= maxItems)
            return beyond;
        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = *p++ == '-';
        if (p >= end || *p < '0' || *p > '9')
            return false;
        long long v = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + (*p - '0');
            // The limit is one past INT_MAX so that "-2147483648" can still become INT_MIN; any
            // larger magnitude fails as soon as it is reached.
            if (v > 1LL + INT_MAX)
                return false;
        }
        // A number must end at white space or at the end of the text, so "3.0" and "12x" are
        // refused.
        if (p < end && !IsSpace(*p))
            return false;
        if (negative)
            v = -v;
        if (v > INT_MAX || v < INT_MIN)
            return false;
        items->append(int(v));
    }
}
}   // namespace

bool ParseWholeInts(const QByteArray& text, QVector<int>* items, int maxItems)
{
    return ReadWholeInts(text, items, maxItems, false);
}

bool ParseLeadingInts(const QByteArray& text, QVector<int>* items, int count)
{
    return ReadWholeInts(text, items, count, true);
}

QString JoinStoredInts(const int* values, int count)
{
    // Written into one buffer and made a string once: the rows are written
    // hundreds at a time.
    QVarLengthArray<char, 512> text;
    // Twelve characters hold the longest int, "-2147483648", which is eleven.
    char digits[12];
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text.append(' ');
        const char* const end = std::to_chars(digits, digits + sizeof digits, values[i]).ptr;
        text.append(digits, int(end - digits));
    }
    // Only digits, '-' and ' ' are written, and all of them are ASCII, so the Latin-1 conversion
    // is exact.
    return QString::fromLatin1(text.constData(), int(text.size()));
}

QString JoinStoredInts(const QVector<int>& values)
{
    return JoinStoredInts(values.constData(), int(values.size()));
}
