list(APPEND ZK_PLATFORM_SOURCES crash/CrashHandler.h crash/CrashHandler.cpp)
