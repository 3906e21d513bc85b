#pragma once

#include <string_view>

#include "core/model.h"
#include "json_writer.h"

// The entries that the program's files are made of: a step, a macro and a job, the same in the
// state file, the exchange file and the clipboard's steps. Each file's module lays them out; the
// rules for reading them are in entry_reader.h, which those modules share.

// An entry in the JSON text style, its members in their order.
void write_step_entry(TextWriter& w, const Step& step);
void write_macro_entry(TextWriter& w, const Macro& macro);
void write_job_entry(TextWriter& w, const ScheduleJob& job);

// "key": [each item as `write` writes it].
template <class Items, class Write>
void write_list_member(TextWriter& w, std::string_view key, const Items& items, Write write) {
    w.key(key);
    w.begin_array();
    for (const auto& item : items) write(w, item);
    w.end_array();
}

// What to reserve for a text of so many steps: a few hundred bytes each; reserving once saves
// the copies of growing.
size_t entries_text_size(size_t steps);

// An entry held in memory, read as the files read it; a macro's missing times are now.
Macro macro_from_entry(const Json& entry);
Step step_from_entry(const Json& entry);
ScheduleJob job_from_entry(const Json& entry);
