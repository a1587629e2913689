L1="Hi Arvid, the quarterly figures are ready. Shall we go through them at 3?"
L2="Yes, 3 works. I'll book the small meeting room."
L3="Great, see you there."
M1="Hi Brana, hi Corin, here are the Q3 figures and my notes for Thursday's review. Please have a look before the meeting."
M2="Agenda: 1. Q3 figures 2. Budget for next year 3. Hiring"
F1="Q3-figures.xlsx"; F2="meeting-notes.txt"; F3="site-photo.jpg"
AX=108 # the attachment button, right of its label
P1="Brana, have a look at this part of the chart."
CAPTITLE="Screen capture"
