// The option grammar of kinemor-tool's subcommands: parsing and usage text from one table.
#include "tools/args.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kinemor::tool {

// A null result means the name has no row in the table the arguments were parsed with, or nothing
// was parsed yet. An option merely left off the command line still has an entry, with given false.
const Args::Value* Args::Find(const char* name) const {
  for (const Value& v : values_) {
    if (std::strcmp(v.spec->name, name) == 0) return &v;
  }
  return nullptr;
}

bool Args::Given(const char* name) const {
  const Value* v = Find(name);
  return v != nullptr && v->given;
}

std::string Args::Text(const char* name) const {
  const Value* v = Find(name);
  return v != nullptr ? v->text : std::string();
}

// The conversion needs no checks of its own for a given value, which passed CheckValue during
// parsing. A default is copied from the table without that check, so the table must hold a valid
// number.
int64_t Args::Int(const char* name) const {
  const Value* v = Find(name);
  if (v == nullptr || v->text.empty()) return 0;
  return std::strtoll(v->text.c_str(), nullptr, 10);
}

namespace {

// A whole decimal number in [min, max]: digits with an optional leading '-', nothing else.
bool ParseInt(const std::string& s, int64_t min, int64_t max, int64_t* value) {
  const char* p = s.c_str();
  const char* digits = *p == '-' ? p + 1 : p;
  // strtoll would skip leading spaces and accept a '+', so the first character after an optional
  // '-' must be a digit. This also refuses "" and a lone "-".
  if (*digits < '0' || *digits > '9') return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so a stale value would make a good number
  // look out of range.
  errno = 0;
  const long long v = std::strtoll(p, &end, 10);
  // A leftover character, as in "12x", leaves end short of the terminator. *value is written only
  // once every test has passed.
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *value = v;
  return true;
}

bool IsChoice(const char* choices, const std::string& word) {
  const char* p = choices;
  while (*p != '\0') {
    const char* bar = std::strchr(p, '|');
    const size_t n = bar != nullptr ? static_cast<size_t>(bar - p) : std::strlen(p);
    // Comparing lengths first keeps a partial word such as "kr" from matching "krn". Case matters
    // here, unlike in EditDistance.
    if (n == word.size() && word.compare(0, n, p, n) == 0) return true;
    if (bar == nullptr) break;
    p = bar + 1;
  }
  return false;
}

// "krn|blw|dxr" -> "krn, blw or dxr".
std::string ChoiceList(const char* choices) {
  std::string s(choices);
  const size_t last = s.rfind('|');
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '|') {
      out += s[i];
    } else {
      out += i == last ? " or " : ", ";
    }
  }
  return out;
}

// Edits (insertions, deletions, substitutions) between a and b, case aside.
size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the edit-distance table is kept: after pass i, row[j] is the distance from the
  // first i characters of a to the first j of b. It starts as the distances from an empty a, which
  // are j insertions.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, because the next column needs it as its
      // diagonal.
      const size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean --NAME?)" for the option an unknown name most likely meant: one it
// begins (an abbreviation), or one a typing slip away; "" when none is close.
std::string Suggestion(const CommandSpec& spec, const std::string& name) {
  const char* best = nullptr;
  // Names of up to four characters may differ by one edit, longer ones by two; with more slack, a
  // short name would match unrelated options.
  size_t bestDistance = name.size() <= 4 ? 1 : 2;
  for (const OptionSpec& o : spec.options) {
    const std::string candidate = o.name;
    // A prefix match returns at once, even if an earlier row was already a close typing match. It
    // also covers the full name, so "-every" leads to "--every".
    if (name.size() >= 2 && candidate.compare(0, name.size(), name) == 0) {
      return " (did you mean --" + candidate + "?)";
    }
    const size_t d = EditDistance(name, candidate);
    // The first candidate may sit exactly at the limit; after that only a strictly smaller
    // distance replaces it, so ties go to the earlier table row.
    if (d <= bestDistance && (best == nullptr || d < bestDistance)) {
      best = o.name;
      bestDistance = d;
    }
  }
  return best != nullptr ? " (did you mean --" + std::string(best) + "?)" : "";
}

// The reason a value is refused, or "" when it is accepted.
std::string CheckValue(const OptionSpec& o, const std::string& value) {
  switch (o.type) {
    case OptionType::kInt: {
      int64_t v = 0;
      if (ParseInt(value, o.min, o.max, &v)) return "";
      return "--" + std::string(o.name) + " takes a whole number from " + std::to_string(o.min) +
             " to " + std::to_string(o.max) + ", not '" + value + "'";
    }
    case OptionType::kChoice:
      if (IsChoice(o.choices, value)) return "";
      return "--" + std::string(o.name) + " takes " + ChoiceList(o.choices) + ", not '" + value +
             "'";
    case OptionType::kFlag:
    case OptionType::kString:
      break;
  }
  return "";
}

}  // namespace

// Args names this struct as its friend, which is how it fills the private members. It must stay
// outside the unnamed namespace, or it would be a different type without that access.
struct ArgsParser {
  static ParseResult Parse(const CommandSpec& spec, int argc, const char* const* argv, Args* args) {
    args->values_.clear();
    args->positional_.clear();
    for (const OptionSpec& o : spec.options) {
      // Each entry points at its row in the option table, so the table must outlive the Args.
      args->values_.push_back({&o, false, o.defaultValue != nullptr ? o.defaultValue : ""});
    }
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
      const std::string a = argv[i];
      // The emptiness test must come before a[0] is examined. Once "--" has been seen, even
      // "--help" lands here as a positional argument.
      if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
        args->positional_.push_back(a);
        continue;
      }
      if (a == "--") {
        optionsEnded = true;
        continue;
      }
      // Help ends the parse before the positional count is checked, but an error in an earlier
      // argument is reported instead.
      if (a == "--help" || a == "-h") return {ParseStatus::kHelp, ""};
      if (a.size() < 3 || a[1] != '-') {
        // One dash, as the player's options have it: perhaps one of ours with two.
        return Error("unknown option '" + a + "'" + Suggestion(spec, a.substr(1)));
      }
      const size_t equals = a.find('=');
      // For "--every=10" the '=' is at index 7, so 5 characters from index 2 give "every".
      const std::string name =
          a.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      Args::Value* value = nullptr;
      for (Args::Value& v : args->values_) {
        if (name == v.spec->name) value = &v;
      }
      if (value == nullptr) {
        return Error("unknown option '--" + name + "'" + Suggestion(spec, name));
      }
      const OptionSpec& o = *value->spec;
      if (o.type == OptionType::kFlag) {
        if (equals != std::string::npos) return Error("--" + name + " takes no value");
        value->given = true;
        continue;
      }
      std::string text;
      if (equals != std::string::npos) {
        // Only the first '=' splits, so the value may contain more of them. "--name=" gives an
        // empty value, which a string option accepts in place of its default.
        text = a.substr(equals + 1);
      } else if (i + 1 < argc) {
        // Advancing i consumes the value, so the loop doesn't read it again as an option.
        text = argv[++i];
      } else {
        return Error("--" + name + " needs a value (" + o.valueName + ")");
      }
      if (std::string reason = CheckValue(o, text); !reason.empty()) return Error(reason);
      value->given = true;
      value->text = text;
    }
    // Positionals are counted after the whole line is read, so a bad option is reported before a
    // missing argument.
    const int n = static_cast<int>(args->positional_.size());
    if (n < spec.minPositional) {
      return Error(std::string(n == 0 ? "needs " : "needs more arguments: ") + spec.positionals);
    }
    if (spec.maxPositional >= 0 && n > spec.maxPositional) {
      // The index maxPositional names the first surplus argument: with a limit of 2, element 2 is
      // the third.
      return Error("one argument too many: '" + args->positional_[spec.maxPositional] + "'");
    }
    return {ParseStatus::kOk, ""};
  }

  static ParseResult Error(std::string reason) { return {ParseStatus::kError, std::move(reason)}; }
};

ParseResult ParseArgs(const CommandSpec& spec, int argc, const char* const* argv, Args* args) {
  return ArgsParser::Parse(spec, argc, argv, args);
}

std::string UsageText(const CommandSpec& spec) {
  std::string out = "usage: kinemor-tool " + std::string(spec.name);
  if (spec.positionals != nullptr && spec.positionals[0] != '\0') {
    out += " " + std::string(spec.positionals);
  }
  if (!spec.options.empty()) out += " [options]";
  out += "\n";
  if (spec.summary != nullptr && spec.summary[0] != '\0')
    out += "  " + std::string(spec.summary) + "\n";
  // Options in one aligned column: "  --name VALUE   help (default: D)".
  size_t width = std::strlen("--help");
  // The left column is built in full first, since no line can be padded until the widest entry is
  // known.
  std::vector<std::string> left;
  for (const OptionSpec& o : spec.options) {
    std::string l = "--";
    l += o.name;
    if (o.valueName != nullptr) {
      l += ' ';
      l += o.valueName;
    }
    width = std::max(width, l.size());
    left.push_back(l);
  }
  out += "options:\n";
  auto line = [&](const std::string& l, const std::string& help) {
    // width is at least the size of every entry, so the unsigned subtraction can't wrap. If
    // "--every N" (9) is widest, "--help" (6) gets 5 spaces.
    out += "  " + l + std::string(width - l.size() + 2, ' ') + help + "\n";
  };
  for (size_t i = 0; i < left.size(); ++i) {
    const OptionSpec& o = spec.options[i];
    std::string help = o.help;
    if (o.type == OptionType::kInt) {
      help += " (" + std::to_string(o.min) + " to " + std::to_string(o.max);
      help += o.defaultValue != nullptr ? ", default " + std::string(o.defaultValue) + ")" : ")";
    } else if (o.type == OptionType::kChoice) {
      help += " (" + ChoiceList(o.choices);
      // A semicolon sets off the default because the word list may itself contain commas.
      help += o.defaultValue != nullptr ? "; default " + std::string(o.defaultValue) + ")" : ")";
    } else if (o.defaultValue != nullptr) {
      help += " (default " + std::string(o.defaultValue) + ")";
    }
    line(left[i], help);
  }
  line("--help", "this text");
  if (spec.notes != nullptr) out += spec.notes;
  return out;
}

int UsageError(const CommandSpec& spec, const std::string& message) {
  std::fprintf(stderr, "kinemor-tool %s: %s (see kinemor-tool %s --help)\n", spec.name,
               message.c_str(), spec.name);
  return kUsageError;
}

int Fail(const char* command, const std::string& message) {
  std::fprintf(stderr, "kinemor-tool %s: %s\n", command, message.c_str());
  return 1;
}

int ParseCommandLine(const CommandSpec& spec, int argc, char** argv, Args* args) {
  const ParseResult r = ParseArgs(spec, argc, argv, args);
  switch (r.status) {
    case ParseStatus::kOk:
      return -1;
    case ParseStatus::kHelp: {
      const std::string usage = UsageText(spec);
      // fwrite outputs the text as it is, so a '%' in a help string is not taken as a format.
      std::fwrite(usage.data(), 1, usage.size(), stdout);
      return 0;
    }
    case ParseStatus::kError:
      break;
  }
  return UsageError(spec, r.error);
}

}  // namespace kinemor::tool
