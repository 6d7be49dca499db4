// The Linux desktop layer grows here.
