# The first step of the two-step nested logit on travelmode.csv with the tree
# fly(air),ground(train,bus,car): the conditional logit of the alternatives within the chosen
# branch. Situations whose chosen branch has one alternative (air chosen) carry no
# information and are left out; the others compare train, bus and car. Fitted by
# survival::clogit with the situation as stratum (one choice per stratum, so the exact
# likelihood is the conditional logit's).
# Run from this folder: Rscript make_two_step_oracle.R (writes two_step_reference.txt).
suppressMessages(library(survival))
options(digits = 17)
d <- read.csv("travelmode.csv")
air_chosen <- unique(d$id[d$altnum == 1 & d$choice == 1])
w <- d[!(d$id %in% air_chosen) & d$altnum != 1, ]
f <- clogit(choice ~ gcost + wait + travel + strata(id), data = w, method = "exact")
out <- file("two_step_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# R", R.version$major, R.version$minor, "survival",
                 as.character(packageVersion("survival"))), out)
put("first.b", coef(f))
put("first.V", as.vector(t(vcov(f))))
put("first.logl", f$loglik[2])
put("first.n", length(unique(w$id)))
# Equal shares within the branch: each kept situation chooses among 3 alternatives.
put("first.logl0", -length(unique(w$id)) * log(3))
close(out)
