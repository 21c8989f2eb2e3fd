/*
 * Destroying a front-end context must write one line at trace level, checked here with a minimal
 * subclass and a captured default logger.
 */
#include "zel/frontend_contexts/FrontendContext.h"

#include "tests/support/common/DefaultLoggerCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace zel::frontend_contexts {
namespace {

class SampleContext : public FrontendContext {
public:
    using FrontendContext::FrontendContext;
    // Returns the object itself as the one to register, without an init method.
    ContextRegistration registration() override { return {"sample", this, {}}; }
};

TEST(FrontendContext, destroyingAContextWritesItsTraceLine)
{
    test_support::DefaultLoggerCapture capture;
    auto parent = std::make_unique<QObject>();
    // The parent owns the context, so resetting the parent below deletes it too, and no delete is
    // needed here.
    auto* context = new SampleContext(parent.get());
    EXPECT_EQ(context->registration().object, context);
    parent.reset();
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_NE(messages[0].getText().find("Destroying a front-end context."), std::string::npos);
    EXPECT_EQ(messages[0].getPriority(), Poco::Message::PRIO_TRACE);
}

} // namespace
} // namespace zel::frontend_contexts
