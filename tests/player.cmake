vz_add_qtest(test_player SOURCES test_player.cpp LIBS vz_player vz_platform_fake)
