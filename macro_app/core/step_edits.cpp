/*
 * Describes changes to a macro's step list as StepsEdit values instead of changing the list
 * directly. An edit is a series of ascending parts, each with a gap since the previous part, a
 * count of rows to take out and the steps to put in, plus the rows to select afterwards.
 * swap_steps applies an edit and turns it into its own inverse, so applying it again undoes it. An
 * edit therefore fits only the list it was computed from or, once swapped, the list it produced.
 * Other functions here build steps from text and copy steps or macros under new ids.
 */
#include "step_edits.h"

#include <QtMath>
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/format/json_reader.h"

namespace {

// The rows inside the list, ascending, each once.
QList<qsizetype> clean_rows(const QList<Step>& steps, QList<qsizetype> rows) {
    // std::unique drops only equal neighbours, so the sort has to come first. With four steps, the
    // rows 5, 2, 2, -1 become just 2.
    std::ranges::sort(rows);
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.removeIf([&](qsizetype r) { return r < 0 || r >= steps.size(); });
    return rows;
}

// Collects the parts of an edit in the order of the list.
class EditBuilder {
public:
    // Rows [first, first + count) become `with`; parts come in ascending order and never overlap.
    void replace(qsizetype first, qsizetype count, QList<Step> with) {
        // Rows count in the list as it was before the edit, and the gap starts at the end of the
        // previous part. Replacing rows 2 to 3 and then row 7 stores the gaps 2 and 3.
        _edit.parts.push_back({first - _end, count, std::move(with)});
        _end = first + count;
    }
    // Moves the edit out of the builder, so this is the last call on it.
    StepsEdit take(QList<qsizetype> rows_after) {
        _edit.rows_after = std::move(rows_after);
        return std::move(_edit);
    }

private:
    StepsEdit _edit;
    qsizetype _end = 0;
};

// Runs of consecutive rows, as [first, last].
template <class F>
void for_each_run(const QList<qsizetype>& rows, F&& f) {
    // Needs ascending rows without duplicates: 1, 2, 3, 7 give the runs [1, 3] and [7, 7].
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        f(rows[i], rows[j]);
        i = j + 1;
    }
}

// The steps of `rows` that `change` alters (it returns false for a step it leaves as it was).
StepsEdit change_each(const QList<Step>& steps, const QList<qsizetype>& rows,
                      const std::function<bool(Step&)>& change) {
    // Works on copies of the steps. A step that `change` leaves alone gets no part, so the edit
    // can end up with no parts at all.
    const QList<qsizetype> clean = clean_rows(steps, rows);
    QList<qsizetype> changed;
    QList<Step> changed_steps;
    for (qsizetype r : clean) {
        Step s = steps[r];
        if (change(s)) {
            changed.append(r);
            changed_steps.append(std::move(s));
        }
    }
    EditBuilder b;
    // Index in `changed_steps` of the current run's first step. For the changed rows 1, 2 and 5,
    // the first run takes items 0 and 1 and the second takes item 2.
    qsizetype k = 0;
    for_each_run(changed, [&](qsizetype first, qsizetype last) {
        b.replace(first, last - first + 1, changed_steps.mid(k, last - first + 1));
        k += last - first + 1;
    });
    // The selection keeps all the cleaned rows, also those whose steps did not change.
    return b.take(clean);
}

// Takes the list by value, so the caller's steps keep their ids.
QList<Step> with_new_ids(QList<Step> steps) {
    for (Step& s : steps) s.id = Id::create();
    return steps;
}

Step key_step(StepType type, const QString& key, qint64 delay_ms) {
    Step s;
    s.type = type;
    s.delay_ms = delay_ms;
    s.params = Json::object({{"key", key.toStdString()}});
    return s;
}

struct Point {
    double x = 0;
    double y = 0;
};

Point position(const Step& s) {
    const auto read = [&](const char* key) {
        const auto it = s.params.find(key);
        // A coordinate that is missing or not a whole number counts as 0.
        return it == s.params.end() ? 0.0 : double(json_whole_number(*it).value_or(0));
    };
    return {read("x"), read("y")};
}

// The pointer position after a step, for the steps that set it.
bool sets_pointer(const Step& s) {
    return s.type == StepType::MOUSE_MOVE || s.type == StepType::MOUSE_PRESS ||
           s.type == StepType::MOUSE_RELEASE || s.type == StepType::MOUSE_CLICK;
}

// Measures to the endless line through a and b, not to the segment between them. For p (5, 3), a
// (0, 0) and b (10, 0) it is |10 * (0 - 3)| / 10 = 3.
double distance_to_line(Point p, Point a, Point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    // Equal end points define no line and would divide by zero, so the distance to that point is
    // used.
    if (length == 0) return std::hypot(p.x - a.x, p.y - a.y);
    return std::abs(dx * (a.y - p.y) - dy * (a.x - p.x)) / length;
}

}  // namespace

// Rebuilds the list in one pass, moving steps instead of copying them. The gaps stay valid for the
// way back because rows between parts never change. Gaps and counts are used as indexes without a
// range check, so the edit must belong to this list. `rows_after` is left alone and still
// describes the selection after the first application.
void swap_steps(QList<Step>& steps, StepsEdit& edit) {
    QList<Step> result;
    qsizetype size = steps.size();
    for (const auto& part : edit.parts) size += part.steps.size() - part.count;
    result.reserve(size);
    qsizetype at = 0;
    for (auto& part : edit.parts) {
        for (qsizetype i = 0; i < part.gap; ++i) result.append(std::move(steps[at++]));
        QList<Step> taken;
        taken.reserve(part.count);
        for (qsizetype i = 0; i < part.count; ++i) taken.append(std::move(steps[at++]));
        // Has to happen before `part.steps` is overwritten: undoing must take out as many rows as
        // are put in now.
        part.count = part.steps.size();
        for (Step& s : part.steps) result.append(std::move(s));
        part.steps = std::move(taken);
    }
    while (at < steps.size()) result.append(std::move(steps[at++]));
    steps = std::move(result);
}

StepsEdit set_enabled(const QList<Step>& steps, const QList<qsizetype>& rows, bool enabled) {
    return change_each(steps, rows, [&](Step& s) {
        if (s.enabled == enabled) return false;
        s.enabled = enabled;
        return true;
    });
}

StepsEdit set_delay(const QList<Step>& steps, const QList<qsizetype>& rows, qint64 delay_ms) {
    return change_each(steps, rows, [&](Step& s) {
        if (s.delay_ms == delay_ms) return false;
        s.delay_ms = delay_ms;
        return true;
    });
}

StepsEdit multiply_delays(const QList<Step>& steps, const QList<qsizetype>& rows, double factor) {
    return change_each(steps, rows, [&](Step& s) {
        // Rounds to a whole millisecond, then clamps: 25 ms times 1.5 is 37.5 and becomes 38, and
        // a negative product becomes 0.
        const qint64 d = std::clamp<qint64>(qRound64(double(s.delay_ms) * factor), 0, kMaxDelayMs);
        if (s.delay_ms == d) return false;
        s.delay_ms = d;
        return true;
    });
}

StepsEdit delete_rows(const QList<Step>& steps, const QList<qsizetype>& rows) {
    const QList<qsizetype> clean = clean_rows(steps, rows);
    EditBuilder b;
    for_each_run(clean,
                 [&](qsizetype first, qsizetype last) { b.replace(first, last - first + 1, {}); });
    QList<qsizetype> after;
    // Selects the row that moves up into the first deleted place, or the new last row if there is
    // none. Of five steps, deleting 1 and 2 selects 1, while deleting 3 and 4 selects 2. Deleting
    // all steps selects nothing.
    if (!clean.isEmpty() && steps.size() > clean.size())
        after.append(std::min(clean.first(), steps.size() - clean.size() - 1));
    return b.take(after);
}

StepsEdit move_rows(const QList<Step>& steps, const QList<qsizetype>& rows, int by) {
    const QList<qsizetype> clean = clean_rows(steps, rows);
    EditBuilder b;
    QList<qsizetype> after;
    for_each_run(clean, [&](qsizetype first, qsizetype last) {
        const qsizetype n = last - first + 1;
        // Only the sign of `by` counts: each run moves one row, and 0 moves down. A run already at
        // the edge stays but remains selected, so moving rows 0 and 2 up leaves them at 0 and 1.
        const bool stays = by < 0 ? first == 0 : last == steps.size() - 1;
        if (stays) {
            for (qsizetype r = first; r <= last; ++r) after.append(r);
            return;
        }
        QList<Step> moved = steps.mid(first, n);
        if (by < 0) {
            // Moving a run is done by carrying its neighbour to the other side: for rows 2 to 3
            // going up, rows 1 to 3 become the old 2, 3, 1. Parts cannot overlap, since at least
            // one unselected row separates two runs.
            moved.append(steps[first - 1]);
            b.replace(first - 1, n + 1, std::move(moved));
        } else {
            moved.prepend(steps[last + 1]);
            b.replace(first, n + 1, std::move(moved));
        }
        for (qsizetype r = first; r <= last; ++r) after.append(r + (by < 0 ? -1 : 1));
    });
    return b.take(after);
}

StepsEdit replace_step(const QList<Step>& steps, qsizetype row, Step with) {
    if (row < 0 || row >= steps.size()) return {};
    const Step& old = steps[row];
    // An unchanged step gives an edit without parts, so accepting a step as it was changes
    // nothing.
    if (old.type == with.type && old.delay_ms == with.delay_ms && old.enabled == with.enabled &&
        old.comment == with.comment && old.params == with.params && old.id == with.id)
        return {};
    EditBuilder b;
    b.replace(row, 1, {std::move(with)});
    return b.take({row});
}

StepsEdit insert_copies(const QList<Step>& steps, qsizetype at, const QList<Step>& inserted) {
    if (inserted.isEmpty()) return {};
    // A position equal to the size appends, and one beyond either end is pulled to that end.
    at = std::clamp<qsizetype>(at, 0, steps.size());
    EditBuilder b;
    b.replace(at, 0, with_new_ids(inserted));
    QList<qsizetype> after;
    for (qsizetype i = 0; i < inserted.size(); ++i) after.append(at + i);
    return b.take(after);
}

StepsEdit duplicate_rows(const QList<Step>& steps, const QList<qsizetype>& rows) {
    const QList<qsizetype> clean = clean_rows(steps, rows);
    if (clean.isEmpty()) return {};
    // The copies form one block after the last chosen row: copies of rows 1 and 4 land at 5 and 6.
    return insert_copies(steps, clean.last() + 1, steps_at(steps, clean));
}

QList<Step> steps_at(const QList<Step>& steps, const QList<qsizetype>& rows) {
    QList<Step> out;
    // The result follows the order of the list, not that of `rows`, and holds a repeated row once.
    for (qsizetype r : clean_rows(steps, rows)) out.append(steps[r]);
    return out;
}

QStringList text_keys(const QString& text) {
    QStringList keys;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            // A CR LF pair is one line break and must give one Enter, so its second half is
            // skipped.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            keys.append(QStringLiteral("Key.enter"));
        } else if (c == u'\t') {
            keys.append(QStringLiteral("Key.tab"));
        } else if (c == u' ') {
            // As the recorder writes it; the step form shows it as Space, not as a blank.
            keys.append(QStringLiteral("Key.space"));
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // A character outside the 16-bit range takes two code units, which stay together as
            // one key.
            keys.append(text.mid(i, 2));
            ++i;
        } else if (c.category() != QChar::Other_Control) {
            // Control characters not handled above produce no key.
            keys.append(QString(c));
        }
    }
    return keys;
}

QList<Step> text_to_steps(const QString& text, qint64 delay_ms) {
    QList<Step> out;
    for (const QString& key : text_keys(text)) {
        // Only the press carries the delay, so "ab" at 50 ms makes four steps lasting 100 ms in
        // total.
        out.append(key_step(StepType::KEY_PRESS, key, delay_ms));
        out.append(key_step(StepType::KEY_RELEASE, key, 0));
    }
    return out;
}

// Thins out mouse moves in one pass and keeps the total time by handing the dropped delays to the
// next kept step. A move goes if it lies within `max_px` of the line from the last kept pointer
// position to the next move, or if it comes less than `min_ms` after a kept move.
StepsEdit simplify_moves(const QList<Step>& steps, const QList<qsizetype>& rows, double max_px,
                         qint64 min_ms) {
    // No rows at all means the whole list; rows that are all out of range choose nothing.
    QList<bool> chosen(steps.size(), rows.isEmpty());
    for (qsizetype r : clean_rows(steps, rows)) chosen[r] = true;
    EditBuilder b;
    // Empty until a step that sets the pointer has been kept, so the line test cannot drop the
    // first move.
    std::optional<Point> pointer;
    bool previous_kept_is_move = false;
    qint64 carried = 0;
    qsizetype run_first = -1;  // the first dropped row of the current part
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        // The next step must be a move too, though it need not be chosen. The last move of a
        // series therefore always stays, and the pointer still reaches its end.
        const bool candidate = chosen[i] && s.type == StepType::MOUSE_MOVE &&
                               i + 1 < steps.size() && steps[i + 1].type == StepType::MOUSE_MOVE;
        if (candidate) {
            const Point p = position(s);
            const bool near_line =
                pointer && distance_to_line(p, *pointer, position(steps[i + 1])) <= max_px;
            // With `min_ms` at 40 and moves of 15 ms each after a kept move, the sums 15 and 30
            // are dropped; the third reaches 45 and passes this test.
            const bool too_soon = previous_kept_is_move && carried + s.delay_ms < min_ms;
            if (near_line || too_soon) {
                if (run_first < 0) run_first = i;
                carried += s.delay_ms;
                continue;
            }
        }
        // A dropped row always has a successor, so an open part is closed before the loop ends and
        // no delay is lost.
        if (run_first >= 0) {
            // The next step after dropped moves takes their delays.
            Step kept = s;
            kept.delay_ms += carried;
            // Covers the dropped rows and the kept one: with 3 and 4 dropped before 5, three rows
            // become one.
            b.replace(run_first, i - run_first + 1, {std::move(kept)});
            run_first = -1;
        }
        carried = 0;
        // Dropped moves never get here, so later moves are measured from a position that really
        // stays in the list.
        if (sets_pointer(s)) pointer = position(s);
        previous_kept_is_move = s.type == StepType::MOUSE_MOVE;
    }
    return b.take({});
}

// The net number of rows lost, negative for an insertion. Its sign flips once swap_steps has
// inverted the edit.
qsizetype removed_count(const StepsEdit& edit) {
    qsizetype n = 0;
    for (const auto& part : edit.parts) n += part.count - part.steps.size();
    return n;
}

Macro duplicate_macro(const Macro& macro, const QString& now) {
    // Starts from a new Macro and takes over only name and steps, so the original's id is not
    // carried along.
    Macro copy;
    copy.name = macro.name + QStringLiteral(" (копия)");
    copy.steps = with_new_ids(macro.steps);
    copy.created_at = copy.updated_at = now;
    return copy;
}
