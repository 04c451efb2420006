#pragma once

#include <vector>

#include "eng/ProcessState.h"

namespace eng::registry {

// Lists of live components of one class (`T::all()`), so that systems walk these instead of
// every component of the scene. Each item keeps its index in `registrySlot`; removal swaps the
// last item into the gap, so the order is not kept.
template <class T>
std::vector<T*>& of() {
  static std::vector<T*> items;
  static const bool tracked = (ProcessState::track(items, ProcessState::rehomeContainer<std::vector<T*>>), true);
  (void)tracked;
  return items;
}

template <class T>
void enlist(T* item) {
  auto& r = of<T>();
  item->registrySlot = r.size();
  r.push_back(item);
}

template <class T>
void delist(T* item) {
  auto& r = of<T>();
  size_t index = item->registrySlot;
  if (index >= r.size() || r[index] != item) return;
  r[index] = r.back();
  r[index]->registrySlot = index;
  r.pop_back();
}

}  // namespace eng::registry
