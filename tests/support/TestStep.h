#pragma once

#include <QTest>

// A helper that checks with QVERIFY or QCOMPARE returns only from itself when a check fails.
// TEST_STEP runs such a helper and ends the calling test function right there if anything has
// failed, so that the failure it reports is the real one, not the noise of steps that ran on.
// It expands to two statements, so that a declaration stays in the caller's scope:
//     TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
#define TEST_STEP(...) \
    __VA_ARGS__;       \
    if (QTest::currentTestFailed()) \
        return
