/*
 * Links the callbacks running on a thread into a list through the scope objects themselves, which
 * the query walks from the innermost outward.
 */
#include "runtime/host_messages.h"

namespace quorvane::software {

namespace {

thread_local const HostMessageScope* innermost = nullptr;

}  // namespace

HostMessageScope::HostMessageScope(HostMessageFn callback, void* context)
    : callback_(callback), context_(context), outer_(innermost) {
    innermost = this;
}

HostMessageScope::~HostMessageScope() {
    // Scopes must end in reverse order of construction, or innermost would point to a dead one.
    innermost = outer_;
}

bool HostMessageScope::running(HostMessageFn callback, void* context) {
    for (const HostMessageScope* scope = innermost; scope != nullptr; scope = scope->outer_) {
        if (scope->callback_ == callback && scope->context_ == context) {
            return true;
        }
    }
    return false;
}

}  // namespace quorvane::software
