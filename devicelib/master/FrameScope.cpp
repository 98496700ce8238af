/*
 * Keeps one scope per thread; Enter swaps a new one in and restores the previous on destruction.
 */
#include "devicelib/master/FrameScope.h"

#include <utility>

namespace {
thread_local FrameScope t_frameScope;
} // namespace

FrameScope FrameScope::current()
{
    return t_frameScope;
}

FrameScope::Enter::Enter(FrameScope scope) : previous(std::exchange(t_frameScope, std::move(scope)))
{
}

FrameScope::Enter::~Enter()
{
    t_frameScope = std::move(previous);
}
