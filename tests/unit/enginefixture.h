// The engine state of a test: the engine's own reset builds it before the
// test (as start-up does) and frees it afterwards, with whatever the test
// added to it (stacks, globals, objects waiting for deletion ...). A fixture
// that points KSscreen at a screen of its own puts the old one back in its
// TearDown, before the state goes.
#pragma once

#include <gtest/gtest.h>

#include "errorlists.h"
#include "standalone/engine.h"

class EngineTest : public ::testing::Test {
protected:
    EngineTest() { KSengine::openstate(); }
    ~EngineTest() override { KSengine::closestate(); }
};
