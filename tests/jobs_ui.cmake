# The job dialog and the jobs table, offscreen and on virtual time.
vz_add_qtest(test_job_dialog SOURCES test_job_dialog.cpp LIBS vz_ui vz_platform_fake)
vz_add_qtest(test_jobs_table SOURCES test_jobs_table.cpp LIBS vz_ui vz_platform_fake)
