// What a run reads into which model, and the writers it hands the result:
// the blocks to their form and chart, or the fleet or a node's history to
// theirs once judged.
#include "zavrix-report/run.h"

#include "zavrix-report/charts/fleet_chart.h"
#include "zavrix-report/charts/history_chart.h"
#include "zavrix-report/charts/runs_chart.h"
#include "zavrix-report/forms/fleet_json.h"
#include "zavrix-report/forms/fleet_text.h"
#include "zavrix-report/forms/formats.h"
#include "zavrix-report/forms/history_text.h"
#include "zavrix-report/forms/junit.h"
#include "zavrix-report/forms/messages.h"
#include "zavrix-report/forms/outputs.h"
#include "zavrix-report/forms/reading.h"
#include "zavrix-report/forms/reference.h"
#include "zavrix-report/forms/summary.h"
#include "zavrix-report/forms/writer.h"
#include "zavrix-report/model/fleet.h"
#include "zavrix-report/model/history.h"
#include "zavrix-report/read/inputs.h"
#include "zavrix-report/read/job_records.h"

#include <istream>
#include <ostream>
#include <stdexcept>

namespace report {

namespace {

// A model fed each block and screen as it is read (add: addToFleet,
// addToHistory; addScreenTo: addScreen, addScreenToHistory), for the run
// to judge at the end.
template <class Model, void (*add)(Model &, const Block &),
          void (*addScreenTo)(Model &, const Screen &)>
class Feed : public Writer {
public:
  explicit Feed(Model &model) : model_(model) {}
  void block(const Block &b) override { add(model_, b); }
  void screen(const Screen &s) override { addScreenTo(model_, s); }

private:
  Model &model_; // the run's: written here as blocks arrive, judged at the end
};

template <class Model, void (*add)(Model &, const Block &),
          void (*addScreenTo)(Model &, const Screen &)>
Writers feeding(Model &model) {
  Writers writers;
  writers.push_back(std::make_unique<Feed<Model, add, addScreenTo>>(model));
  return writers;
}

// The blocks in the chosen form, or the table of each machine's runs, and
// their chart.
ExitStatus runBlocks(const Options &options, const Inputs &inputs,
                     std::istream &in, std::ostream &out, std::ostream &err) {
  Writers writers;
  writers.push_back(options.summary ? std::make_unique<SummaryWriter>(out)
                                    : makeWriter(options.format, out));
  if (!writers.back())
    throw std::invalid_argument("no output form " + options.format);
  if (!options.svg.empty())
    writers.push_back(
        std::make_unique<ChartWriter>(options.svg, options.compare, err));
  return readThrough(writers, inputs, in, {}, out, err).allRead
             ? ExitStatus::ok
             : ExitStatus::failure;
}

// A node's history: its jobs judged at the end, written as text and drawn.
ExitStatus runHistory(const Options &options, const Inputs &inputs,
                      std::istream &in, std::ostream &out, std::ostream &err) {
  History history;
  const Reading reading =
      readThrough(feeding<History, addToHistory, addScreenToHistory>(history),
                  inputs, in, {}, out, err);
  judgeHistory(history);
  std::vector<Output<History>> outputs = {{writeHistoryText, {}, nullptr}};
  if (!options.svg.empty())
    outputs.push_back({writeHistoryChart, options.svg, "the chart"});
  writeOutputs(outputs, history, out);
  return reading.allRead ? ExitStatus::ok : ExitStatus::failure;
}

// The outputs of the fleet summary: the chosen form, and the files that
// the options name.
std::vector<Output<FleetSummary>> fleetOutputs(const Options &options) {
  const auto form = options.junit              ? writeFleetJunit
                    : options.format == "json" ? writeFleetJson
                                               : writeFleetText;
  std::vector<Output<FleetSummary>> outputs = {{form, {}, nullptr}};
  if (!options.saveReference.empty())
    outputs.push_back({[](std::ostream &file, const FleetSummary &s) {
                         writeReference(file, s.medians);
                       },
                       options.saveReference, "the reference"});
  if (!options.messages.empty())
    outputs.push_back({writeFleetMessages, options.messages, "the messages"});
  if (!options.svg.empty())
    outputs.push_back({writeFleetChart, options.svg, "the chart"});
  if (!options.metrics.empty())
    outputs.push_back({[&options](std::ostream &file, const FleetSummary &s) {
                         writeFleetMetrics(file, s, options.times);
                       },
                       options.metrics, "the metrics", metricsMode});
  return outputs;
}

// The fleet summary of the blocks, the records and the file problems, in
// the chosen form, saved as a reference and drawn. The fleet's status tells
// a node or a file that is not as it should be from a run that read
// nothing.
ExitStatus runFleet(const Options &options, const Judging &judging,
                    const Inputs &inputs, std::istream &in, std::ostream &out,
                    std::ostream &err) {
  Fleet fleet;
  const Reading reading = readThrough(
      feeding<Fleet, addToFleet, addScreen>(fleet), inputs, in,
      [&fleet](const std::string &file, const std::string &node,
               const std::string &why) {
        addFileProblem(fleet, node, file, why);
      },
      out, err);
  for (JobRecord &record : readJobRecords(inputs.paths, err))
    addJobRecord(fleet, std::move(record));
  const FleetSummary summary =
      summarize(fleet, options.slow, judging.expected,
                options.job.empty() ? latestJob(fleet) : options.job,
                judging.reference ? &*judging.reference : nullptr);
  fleet = {}; // its memory given back before the writing
  writeOutputs(fleetOutputs(options), summary, out);
  if (!options.saveReference.empty())
    sayLeftOut(options.saveReference, summary, err);
  return !reading.opened                         ? ExitStatus::failure
         : !reading.allRead || !fleetOk(summary) ? ExitStatus::notOk
                                                 : ExitStatus::ok;
}

// Why one of the files that the options write may not be written (see
// writeRefusal), or empty.
std::string refusalOf(const Options &options, const Inputs &inputs) {
  const struct {
    const std::string &path;
    const char *option;
    bool chart;
  } written[] = {{options.svg, "--svg", true},
                 {options.messages, "--messages", false},
                 {options.saveReference, "--save-reference", false},
                 {options.metrics, "--metrics", false}};
  for (const auto &[path, option, chart] : written)
    if (!path.empty())
      if (std::string refusal = writeRefusal(path, option, chart, inputs);
          !refusal.empty())
        return refusal;
  return {};
}

} // namespace

ExitStatus run(const Options &options, std::istream &in, std::ostream &out,
               std::ostream &err) {
  Inputs inputs;
  Judging judging;
  try {
    inputs = inputsOf(options.files, options.filesFrom, in, err);
    if (options.fleet)
      judging = judgingOf(options.expect, options.reference);
  } catch (const std::runtime_error &e) { // a list that cannot be read
    err << e.what() << '\n';
    return ExitStatus::failure;
  }
  if (const std::string refusal = refusalOf(options, inputs);
      !refusal.empty()) {
    err << refusal << '\n';
    return ExitStatus::usage;
  }
  if (options.fleet)
    return runFleet(options, judging, inputs, in, out, err);
  if (options.history)
    return runHistory(options, inputs, in, out, err);
  return runBlocks(options, inputs, in, out, err);
}

} // namespace report
