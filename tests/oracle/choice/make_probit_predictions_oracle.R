# Reference values of PROBIT's kept predictions (;Keep, ;Prob, ;Res): the fitted probability
# Prob[Y=1] of each observation by glm, for the probit and Gompertz (cloglog of 1 - y) links on
# SwissLabor and for the proportions of MASS menarche (quasibinomial probit).
# Run: Rscript make_probit_predictions_oracle.R > probit_predictions_reference.txt
suppressMessages({ library(AER); library(MASS) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
data("SwissLabor")
d <- SwissLabor
d$part <- as.numeric(d$participation == "yes")
d$foreign <- as.numeric(d$foreign == "yes")
f <- part ~ income + age + education + youngkids + oldkids + foreign
ctl <- glm.control(epsilon = 1e-14, maxit = 100)
fit <- glm(f, data = d, family = binomial(link = "probit"), control = ctl)
out("swiss.prob", fitted(fit))
d$notpart <- 1 - d$part
fg <- glm(notpart ~ income + age + education + youngkids + oldkids + foreign, data = d,
          family = binomial(link = "cloglog"), control = ctl)
out("gomp.prob", 1 - fitted(fg))
data(menarche)
m <- glm(Menarche / Total ~ Age, data = menarche, family = quasibinomial(link = "probit"),
         control = ctl)
out("men.prob", fitted(m))
