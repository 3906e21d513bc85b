vz_add_qtest(test_session SOURCES test_session.cpp LIBS vz_app vz_platform_fake)
