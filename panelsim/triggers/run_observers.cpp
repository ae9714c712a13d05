/*
 * Passes each run event on to the observers in list order, within the same call, so an observer
 * that throws keeps the later ones from hearing of that event.
 */
#include "panelsim/triggers/run_observers.h"

namespace panelsim::triggers {

void RunObservers::run_started(const std::string& macro, const std::string& cause, int64_t start_ms) {
  for (RunObserver* observer : observers_) observer->run_started(macro, cause, start_ms);
}

void RunObservers::run_cut_off(const RunRecord& record) {
  for (RunObserver* observer : observers_) observer->run_cut_off(record);
}

void RunObservers::run_ended(const RunRecord& record) {
  for (RunObserver* observer : observers_) observer->run_ended(record);
}

}  // namespace panelsim::triggers
