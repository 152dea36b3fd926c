# The queue of transfers in flight, on the real ring and a real file.
add_gtest(queued_transfers_tests transfers/queued_transfers_test.cpp LIBS transfers runtime)

# The block device under a file, read from a sysfs tree made for the test.
add_gtest(block_device_tests transfers/block_device_test.cpp LIBS transfers runtime)
