/*
 * Filters changed names down to those that concern requests, and fills the fixed-size list of
 * events that one wait reports.
 */
#include "watcher/host_events.h"

#include "watcher/request_file.h"
#include "watcher/snapshot_request.h"

namespace caldex {

bool ChangeConcernsRequests(std::string_view name) {
  return IsRequestName(name) || IsSnapshotRequestName(name) || name == kTakenRequestName;
}

bool HostEventList::Add(HostEventKind kind, size_t index) {
  if (count_ == kMaxHostEvents) return false;
  events_[count_++] = {kind, index};
  return true;
}

bool HostEventList::AddOnce(HostEventKind kind, size_t index) {
  // The search precedes Add's check for room, so an event already listed returns true even when
  // the list is full.
  for (const HostEvent& event : *this) {
    if (event.kind == kind && event.index == index) return true;
  }
  return Add(kind, index);
}

}  // namespace caldex
