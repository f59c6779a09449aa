#pragma once

#include "core/operation.h"
#include "server/run_control.h"

// Halt, Resume or a reset, followed by the target table: succeeds when the core ends up in
// the state the action asks for.
class RunControlOperation : public Operation {
    Q_OBJECT
public:
    explicit RunControlOperation(run_control::Action action);
    QString name() const override;
    QString next_command() override;
    OperationResult conclude() override;

    // The core's state as the target table showed it last; empty when no table came.
    QString target_state() const;

private:
    run_control::Action action;
    bool sent = false;
};

// The target table alone, for the core's state when a connection opens: succeeds with the
// state word the table shows.
class TargetTableOperation : public Operation {
    Q_OBJECT
public:
    QString name() const override;
    QString next_command() override;
    OperationResult conclude() override;

private:
    bool sent = false;
};
