/*
 * Keeps a process-wide list of tracked memory spans, sums their sizes, and runs the rehome
 * callback of those that have one.
 */
#include "eng/ProcessState.h"

namespace eng {
namespace {
std::vector<ProcessState::Span>& list() {
  static std::vector<ProcessState::Span> all;
  return all;
}
}  // namespace

void ProcessState::add(const Span& s) {
  // An address already listed keeps its first span, even if the new size differs.
  for (const Span& t : list())
    if (t.at == s.at) return;
  list().push_back(s);
}

const std::vector<ProcessState::Span>& ProcessState::spans() { return list(); }

size_t ProcessState::bytes() {
  size_t n = 0;
  for (const Span& s : list()) n += s.bytes;
  return n;
}

void ProcessState::rehomeAll() {
  for (const Span& s : list())
    if (s.rehome) s.rehome(s.at);
}

}  // namespace eng
