L1="Hi Arvid, the quarterly figures are ready. Shall we go through them at 3?"
L2="Yes, 3 works. I'll book the small meeting room."
L3="Great, see you there."
