# The edits of many steps at once, the clipboard text and their undo.
vz_add_qtest(test_step_edits SOURCES test_step_edits.cpp LIBS vz_core_base)
