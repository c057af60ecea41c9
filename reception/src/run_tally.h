#pragma once

// What a reception run has done so far, counted as it goes.

#include "reception/run.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <utility>

namespace ctavrin::reception {

// The run's counts. `summary` counts every operation and title written, committed or not;
// those written since the last commit are counted apart as well, until that commit adds
// them to what is committed.
struct RunTally {
    RunSummary summary;
    int committed = 0;           // this run's operations committed so far
    int committedTitles = 0;     // and their titles
    int inTransaction = 0;       // operations written since the last commit
    int titlesInTransaction = 0; // and their titles

    // An operation and its `titles` titles written in the open transaction.
    void Written(qint32 id, int titles) {
        if (summary.written++ == 0)
            summary.firstWritten = id;
        summary.titles += titles;
        titlesInTransaction += titles;
        ++inTransaction;
    }
    // Operations the database held already, or that another run recorded meanwhile.
    void AlreadyRecorded(int count) { summary.alreadyRecorded += count; }

    // The open transaction is committed: returns what the database holds for good.
    RunSummary Committed() {
        committed += std::exchange(inTransaction, 0);
        committedTitles += std::exchange(titlesInTransaction, 0);
        RunSummary soFar = summary;
        soFar.written = committed;
        soFar.titles = committedTitles;
        soFar.writtenAhead = std::min(summary.writtenAhead, committed);
        return soFar;
    }
    // The open transaction is lost (its commit failed): returns how many operations it held.
    int Lost() {
        titlesInTransaction = 0;
        return std::exchange(inTransaction, 0);
    }

    // The summary the run returns, its time counted from `started`.
    RunSummary Final(std::chrono::steady_clock::time_point started) const {
        RunSummary result = summary;
        result.written = committed;
        result.titles = committedTitles;
        // The writes ahead go in the run's first transaction: kept with it, or not at all.
        result.writtenAhead = std::min(summary.writtenAhead, committed);
        result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        return result;
    }
};

} // namespace ctavrin::reception
