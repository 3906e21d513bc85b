#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

#include "model.h"

// Edits of a macro's steps that take many rows at once. Each operation only describes its
// change; `swap_steps` carries it out, and carrying it out again takes it back. An edit holds
// just the steps it replaces, so undoing the deletion of 100 000 steps keeps one copy of them,
// not a copy of the macro before and after.
struct StepsEdit {
    // `count` steps, `gap` steps after the end of the previous part, are replaced by `steps`.
    // After a swap, `steps` holds what was there and `count` the length of what is there now.
    struct Part {
        qsizetype gap = 0;
        qsizetype count = 0;
        QList<Step> steps;
    };
    std::vector<Part> parts;
    // The rows to select once the edit is done (not after taking it back).
    QList<qsizetype> rows_after;

    bool empty() const { return parts.empty(); }
};

// Exchanges the steps that the edit names with those it holds, in one pass over the list.
void swap_steps(QList<Step>& steps, StepsEdit& edit);

// Every operation takes rows as positions in `steps`, in any order; rows outside are ignored.
// An edit that would change nothing comes back empty.
StepsEdit set_enabled(const QList<Step>& steps, const QList<qsizetype>& rows, bool enabled);
StepsEdit set_delay(const QList<Step>& steps, const QList<qsizetype>& rows, qint64 delay_ms);
// Each delay times `factor`, rounded to whole milliseconds, kept within 0 to kMaxDelayMs.
StepsEdit multiply_delays(const QList<Step>& steps, const QList<qsizetype>& rows, double factor);
StepsEdit delete_rows(const QList<Step>& steps, const QList<qsizetype>& rows);
// Each run of selected rows changes places with the row above (`by` −1) or below (+1); a run
// that stands at the end it moves to stays.
StepsEdit move_rows(const QList<Step>& steps, const QList<qsizetype>& rows, int by);
// Copies of `inserted`, each with a new identifier, put before row `at` (clamped to the list).
StepsEdit insert_copies(const QList<Step>& steps, qsizetype at, const QList<Step>& inserted);
// Row `row` becomes `with` (an edit in the step form); empty when they are alike.
StepsEdit replace_step(const QList<Step>& steps, qsizetype row, Step with);
// Copies of the selected steps, in order, right after the last of them.
StepsEdit duplicate_rows(const QList<Step>& steps, const QList<qsizetype>& rows);

// The selected steps, in macro order.
QList<Step> steps_at(const QList<Step>& steps, const QList<qsizetype>& rows);
// The key strings that type the text, one for each character: a line break is Enter (a CR LF
// pair counts once), a tab is Tab, a space is Space; other control characters type nothing.
QStringList text_keys(const QString& text);
// A key press and a key release for each key of `text_keys`. Each press waits `delay_ms`, each
// release follows its press at once.
QList<Step> text_to_steps(const QString& text, qint64 delay_ms);

// Drops mouse moves that lie within `max_px` pixels of the straight line from the pointer's
// previous position to the next move, or come less than `min_ms` after the previous kept move.
// Only a move that another move follows is dropped, and its delay goes to the next step, so
// every other step keeps its time exactly. Rows empty: the whole macro.
StepsEdit simplify_moves(const QList<Step>& steps, const QList<qsizetype>& rows, double max_px,
                         qint64 min_ms);
// How many steps an edit removes, for the preview.
qsizetype removed_count(const StepsEdit& edit);

// A copy named "<name> (копия)" with new identifiers for it and its steps; both times `now`.
Macro duplicate_macro(const Macro& macro, const QString& now);
