#pragma once

#include "lib/app_state.h"
#include "platform/event_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace korvane::testing {

// The program's state with its service pointed at `base_url`.
inline AppState app_state_at(std::string base_url)
{
    auto service = KorvaneService::create({ std::move(base_url), "", 5000 });
    EXPECT_TRUE(service);
    return AppState(std::move(service).value());
}

// Events nobody listens to.
class DroppedEvents final : public EventSink {
public:
    void emit(std::string const&, std::string) override { }
};

} // namespace korvane::testing
