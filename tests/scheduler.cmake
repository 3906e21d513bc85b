vz_add_qtest(test_scheduler SOURCES test_scheduler.cpp LIBS vz_scheduler)
