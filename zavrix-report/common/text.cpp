#include "zavrix-report/common/text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace report {

namespace {

// The length of the well-formed UTF-8 sequence that starts at s[at], or 0
// when none does there (a byte that is no first byte, an overlong form, a
// surrogate, beyond U+10FFFF, cut).
std::size_t sequenceLength(std::string_view s, std::size_t at) {
  const auto byte = [s](std::size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u;
  };
  const unsigned lead = byte(at);
  // The length of the sequence (0: lead is no first byte) and the range of
  // its second byte, which rules out the overlong forms, the surrogates and
  // what lies beyond U+10FFFF.
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xbf;
  if (lead < 0x80) {
    length = 1;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    low = lead == 0xe0 ? 0xa0 : low;
    high = lead == 0xed ? 0x9f : high;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = lead == 0xf0 ? 0x90 : low;
    high = lead == 0xf4 ? 0x8f : high;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned next = byte(at + k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf))
      return 0;
  }
  return length;
}

// s with each byte that is part of no well-formed UTF-8 sequence written as
// '?', and so is each character for which unfit holds: a '?' for each of
// its bytes (perByte) or one for the character.
template <class Unfit>
std::string questionMarked(std::string_view s, Unfit unfit, bool perByte) {
  std::string out;
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t length = sequenceLength(s, at),
                      bytes = std::max<std::size_t>(length, 1);
    const std::string_view c = s.substr(at, bytes);
    if (length == 0 || unfit(c))
      out.append(length == 0 || perByte ? bytes : 1, '?');
    else
      out.append(c);
    at += bytes;
  }
  return out;
}

} // namespace

std::string printableName(std::string_view name) {
  // The control characters: C0 and DEL, and C1 (U+0080 to U+009F), which
  // some terminals obey in UTF-8 too.
  return questionMarked(
      name,
      [](std::string_view c) {
        const auto lead = static_cast<unsigned char>(c[0]);
        return (c.size() == 1 && (lead < 0x20 || lead == 0x7f)) ||
               (c.size() == 2 && lead == 0xc2 &&
                static_cast<unsigned char>(c[1]) <= 0x9f);
      },
      true);
}

std::string printable(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c < 0x20 || c > 0x7e)
      c = '?';
  return out;
}

std::size_t characters(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s)
    n += (static_cast<unsigned char>(c) & 0xc0) != 0x80; // starts one
  return n;
}

std::string shortened(const std::string &s, std::size_t width) {
  if (characters(s) <= width)
    return s;
  // The byte where character width - 3 starts.
  std::size_t at = 0;
  for (std::size_t kept = 0; at < s.size(); ++at)
    if ((static_cast<unsigned char>(s[at]) & 0xc0) != 0x80 &&
        kept++ == width - 3)
      break;
  return s.substr(0, at) + "...";
}

std::string padded(const std::string &s, std::size_t width) {
  const std::size_t n = characters(s);
  return s + std::string(n < width ? width - n : 0, ' ');
}

std::string withoutTrailingSpaces(const std::string &s) {
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

std::string fit(const std::string &s, std::size_t width) {
  const std::string cut = shortened(s, width);
  return cut + std::string(width - characters(cut), ' ');
}

namespace {

// The pieces with each that would pass lineWidth on a line of its own after
// indent spaces broken at its spaces: its first word after its separator,
// the others after one space each, any further spaces kept before a word.
std::vector<Piece> brokenPieces(const std::vector<Piece> &pieces,
                                std::size_t indent) {
  std::vector<Piece> out;
  for (const Piece &p : pieces) {
    if (indent + characters(p.text) <= lineWidth) {
      out.push_back(p);
      continue;
    }
    const char *separator = p.separator;
    for (std::size_t at = 0; at < p.text.size();) {
      const std::size_t end = std::min(
          p.text.find(' ', p.text.find_first_not_of(' ', at)), p.text.size());
      out.push_back({p.text.substr(at, end - at), separator});
      separator = " ";
      at = end + 1;
    }
  }
  return out;
}

} // namespace

std::string wrapped(std::string start, const std::vector<Piece> &pieces,
                    std::size_t indent) {
  bool first = true; // whether no piece follows start yet
  for (const Piece &p : brokenPieces(pieces, indent)) {
    const std::size_t at = start.rfind('\n') + 1; // where the line starts
    const std::size_t width = characters(std::string_view(start).substr(at)) +
                              std::char_traits<char>::length(p.separator) +
                              characters(p.text);
    if (!first && width > lineWidth) {
      start += '\n' + std::string(indent, ' ') + p.text;
    } else {
      start += (first ? "" : p.separator) + p.text;
    }
    first = false;
  }
  return start + '\n';
}

std::vector<Piece> words(const std::string &text) {
  std::vector<Piece> out;
  std::istringstream in(text);
  for (std::string word; in >> word;)
    out.push_back({word, " "});
  return out;
}

std::string readableDate(const std::string &iso) {
  std::string date = iso.empty() ? "-" : iso;
  if (date.size() > 10)
    date[10] = ' ';
  return date;
}

std::string localDate(const std::string &utc) {
  std::tm t{};
  if (std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &t.tm_year, &t.tm_mon,
                  &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec) != 6)
    return "";
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  const std::time_t when = timegm(&t);
  std::tm local{};
  char text[64];
  if (when == -1 || localtime_r(&when, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
    return "";
  return text;
}

std::string xmlEscaped(const std::string &s) {
  // What XML 1.0 cannot hold: the C0 controls but tab, line feed and
  // carriage return, U+FFFE and U+FFFF (the surrogates are no well-formed
  // UTF-8).
  const std::string fit = questionMarked(
      s,
      [](std::string_view c) {
        return (c.size() == 1 && static_cast<unsigned char>(c[0]) < 0x20 &&
                c != "\t" && c != "\n" && c != "\r") ||
               c == "\xef\xbf\xbe" || c == "\xef\xbf\xbf";
      },
      false);
  std::string out;
  for (char c : fit) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

} // namespace report
