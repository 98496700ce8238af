list(APPEND ZK_PLATFORM_SOURCES serializer/XmlSerializer.h serializer/XmlSerializer.cpp)
