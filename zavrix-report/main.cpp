// zavrix-report: reads results files and compares their runs, as a table,
// CSV, JSON or an SVG chart.
#include "zavrix-report/common/text.h"
#include "zavrix-report/forms/formats.h"
#include "zavrix-report/model/history.h"
#include "zavrix-report/run.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <set>
#include <streambuf>
#include <string>

namespace {

constexpr char programName[] = "zavrix-report";

// Starts each line written through it with the program's name, so that
// every message says who wrote it, whichever part of the program writes.
class NamedLines : public std::streambuf {
public:
  explicit NamedLines(std::streambuf *to) : to_(to) {}

private:
  int overflow(int c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::not_eof(c);
    if (atLineStart_ && (to_->sputn(programName, sizeof programName - 1) !=
                             sizeof programName - 1 ||
                         to_->sputn(": ", 2) != 2))
      return traits_type::eof();
    atLineStart_ = c == '\n';
    return to_->sputc(traits_type::to_char_type(c));
  }
  int sync() override { return to_->pubsync(); }

  std::streambuf *to_;
  bool atLineStart_ = true; // written by overflow, as each byte passes
};

// Options' texts in the help start at this column.
constexpr std::size_t helpColumn = 24;

// The help as command-line tools show it: the usage first, then what the
// program does, each option with its placeholder (FILE, RATIO, ID) and its
// text wrapped within 80 columns, what it needs and excludes last.
class Help : public CLI::Formatter {
public:
  std::string make_help(const CLI::App *app, std::string,
                        CLI::AppFormatMode mode) const override {
    return make_usage(app, programName) + '\n' +
           report::wrapped("", report::words(app->get_description()), 0) +
           make_positionals(app) + make_groups(app, mode);
  }
  std::string make_option(const CLI::Option *opt,
                          bool positional) const override {
    std::string text = opt->get_description(), also;
    const auto list = [&also](const char *label,
                              const std::set<CLI::Option *> &options) {
      if (options.empty())
        return;
      also += (also.empty() ? " (" : "; ") + std::string(label);
      for (const CLI::Option *o : options)
        also += " " + o->get_name();
    };
    list("needs", opt->get_needs());
    list("excludes", opt->get_excludes());
    std::string name = "  " + make_option_name(opt, positional) +
                       (positional ? "..." : make_option_opts(opt));
    name += name.size() + 2 > helpColumn
                ? "\n" + std::string(helpColumn, ' ')
                : std::string(helpColumn - name.size(), ' ');
    return report::wrapped(
        name, report::words(text + (also.empty() ? "" : also + ")")),
        helpColumn);
  }
  std::string make_option_opts(const CLI::Option *opt) const override {
    return opt->get_type_size() == 0 ? "" : " " + opt->get_type_name();
  }
};

// The files read, the output forms and the chart.
void addFormOptions(CLI::App &app, report::Options &options) {
  app.add_option("FILE", options.files,
                 "A results file, - for standard input, or a folder: every "
                 "ZAVRIX.txt and zavrix-screen.jsonl in it");
  app.add_option("--files-from", options.filesFrom,
                 "Read the paths of results files from this file, one per "
                 "line (- for standard input)")
      ->type_name("FILE");
  // A flag per output form but the default, each excluding the others.
  std::vector<CLI::Option *> formatFlags;
  for (const report::Format &f : report::formats()) {
    if (&f == &report::formats().front())
      continue;
    CLI::Option *flag = app.add_flag_callback(
        "--" + std::string(f.name), [&options, &f] { options.format = f.name; },
        f.help);
    for (CLI::Option *other : formatFlags)
      flag->excludes(other);
    formatFlags.push_back(flag);
  }
  auto *svgOption =
      app.add_option(
             "--svg", options.svg,
             "Also draw the runs into this SVG file, one panel per run (with "
             "--fleet: each node against its group)")
          ->type_name("FILE");
  app.add_flag("--compare", options.compare,
               "Draw each test across the runs as grouped bars instead")
      ->needs(svgOption);
}

// "failed, hung, ... or not judged": every status a node can have.
std::string nodeStatuses() {
  std::string list;
  for (int s = 0; s < report::nodeStatusCount; ++s)
    list += std::string(s == 0                             ? ""
                        : s + 1 == report::nodeStatusCount ? " or "
                                                           : ", ") +
            report::nodeStatusName(static_cast<report::NodeStatus>(s));
  return list;
}

// --fleet and the options that need it; returns --fleet.
CLI::Option *addFleetOptions(CLI::App &app, report::Options &options) {
  auto *fleet = app.add_flag("--fleet", options.fleet,
                             "A summary per node instead: " + nodeStatuses());
  app.add_option("--slow", options.slow,
                 "With --fleet: a node is slow below this ratio of its "
                 "group's median rate (default " +
                     std::to_string(report::defaultSlowRatio).substr(0, 4) +
                     ")")
      ->needs(fleet)
      ->check(CLI::Range(0.0, 1.0).description(""))
      ->type_name("RATIO");
  // An option that names a file or a job, for --fleet alone.
  const auto fleetOption = [&app, fleet](const char *name, std::string &value,
                                         const char *help, const char *type) {
    app.add_option(name, value, std::string("With --fleet: ") + help)
        ->type_name(type)
        ->needs(fleet);
  };
  fleetOption("--expect", options.expect,
              "the nodes that should have results, one name per line", "FILE");
  fleetOption("--job", options.job,
              "judge the blocks of this Slurm job, or of one run of it "
              "(JOB.STEP; the job= word of their note), or of a list of "
              "them separated by commas, instead of the latest run's",
              "ID");
  fleetOption("--reference", options.reference,
              "judge each group against the per-test medians of this "
              "reference (--save-reference), however few its nodes",
              "FILE");
  fleetOption("--save-reference", options.saveReference,
              "write each group's per-test medians of the job judged, over "
              "its ok nodes, to this file, a reference for later runs",
              "FILE");
  fleetOption("--messages", options.messages,
              "also write a line per node to this file, for scripts: its "
              "name, its status and what is wrong (\"failed: zavrixg7: "
              "errors in 2T 2op 12.8KB\"), separated by tabs",
              "FILE");
  fleetOption("--metrics", options.metrics,
              "also write the node's check to this file as metrics for "
              "node_exporter's textfile collector, readable by all "
              "(mode 644)",
              "FILE");
  app.add_flag("--junit", options.junit,
               "With --fleet: the summary as JUnit XML, a test suite per "
               "group and a test case per node")
      ->needs(fleet)
      ->excludes(app.get_option("--json"));
  return fleet;
}

// "PROGRAM=SECONDS" of --duration into times; throws CLI::ValidationError
// on another word.
void addDuration(const std::string &word, report::CheckTimes &times) {
  const auto equals = word.rfind('=');
  double seconds = -1;
  const char *end = word.data() + word.size();
  if (equals != std::string::npos && equals > 0) {
    const auto read = std::from_chars(word.data() + equals + 1, end, seconds);
    if (read.ec != std::errc() || read.ptr != end)
      seconds = -1;
  }
  if (!(seconds >= 0 && std::isfinite(seconds)))
    throw CLI::ValidationError("--duration",
                               "'" + word + "' is not PROGRAM=SECONDS");
  times.seconds[word.substr(0, equals)] = seconds;
}

// --started and --duration, for --metrics.
void addTimeOptions(CLI::App &app, report::Options &options) {
  CLI::Option *metrics = app.get_option("--metrics");
  app.add_option_function<long long>(
         "--started",
         [&options](long long seconds) { options.times.started = seconds; },
         "With --metrics: when the check started, seconds since the epoch")
      ->check(CLI::NonNegativeNumber.description(""))
      ->type_name("SECONDS")
      ->needs(metrics);
  app.add_option_function<std::vector<std::string>>(
         "--duration",
         [&options](const std::vector<std::string> &words) {
           for (const std::string &word : words)
             addDuration(word, options.times);
         },
         "With --metrics: how long the run of PROGRAM took; once per "
         "program")
      ->type_name("PROGRAM=SECONDS")
      ->allow_extra_args(false)
      ->needs(metrics);
}

// --summary and --history, each excluding --fleet and the output forms.
void addModeOptions(CLI::App &app, report::Options &options,
                    CLI::Option *fleet) {
  auto *summary = app.add_flag(
      "--summary", options.summary,
      "The median rate per test of each machine's runs, with the lowest "
      "and the highest, instead");
  summary->excludes(fleet);
  auto *history = app.add_flag(
      "--history", options.history,
      "One node's jobs over time instead: per job the median rate of each "
      "test against the median of its first " +
          std::to_string(report::baselineJobs) + " jobs (with --svg: a chart)");
  history->excludes(fleet)->excludes(summary);
  for (const report::Format &f : report::formats())
    if (CLI::Option *flag =
            app.get_option_no_throw("--" + std::string(f.name))) {
      summary->excludes(flag);
      history->excludes(flag);
    }
  app.get_option("--csv")->excludes(fleet);
  app.get_option("--wide")->excludes(fleet);
  app.get_option("--compare")->excludes(fleet);
  app.get_option("--compare")->excludes(history);
}

} // namespace

int main(int argc, char **argv) {
  // Over a file-size limit a write fails with EFBIG, which is reported,
  // instead of killing the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  // Before the messages' stream takes standard error's buffer: this call
  // replaces it.
  std::ios::sync_with_stdio(false);
  NamedLines named(std::cerr.rdbuf());
  std::ostream messages(&named);
  try {
    CLI::App app{"Reads ZAVRIX results files and compares their runs: a table "
                 "by default, or CSV or JSON, and an SVG chart.",
                 programName};
    app.formatter(std::make_shared<Help>());
    app.get_formatter()->label("Positionals", "Arguments");
    app.set_version_flag("--version", "zavrix-report " ZAVRIX_VERSION);
    report::Options options;
    addFormOptions(app, options);
    addModeOptions(app, options, addFleetOptions(app, options));
    addTimeOptions(app, options);
    try {
      app.parse(argc, argv);
      if (options.files.empty() && options.filesFrom.empty())
        throw CLI::RequiredError("FILE, a folder or --files-from");
    } catch (const CLI::ParseError &e) {
      if (e.get_exit_code() == 0) // --help, --version
        return app.exit(e);
      messages << e.what() << "\nTry '" << programName
               << " --help' for more information.\n";
      return report::exitCode(report::ExitStatus::usage);
    }

    return report::exitCode(
        report::run(options, std::cin, std::cout, messages));
  } catch (const std::exception &e) { // an output that cannot be written
    messages << e.what() << '\n';
    return report::exitCode(report::ExitStatus::failure);
  }
}
