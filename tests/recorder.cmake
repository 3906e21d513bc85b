# Key strings, global hotkeys and the recorder, on the fake backend and virtual time.
vz_add_qtest(test_hotkeys SOURCES test_hotkeys.cpp LIBS vz_recorder vz_platform_fake)
vz_add_qtest(test_recorder SOURCES test_recorder.cpp LIBS vz_recorder vz_platform_fake)
